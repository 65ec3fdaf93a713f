#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/ClientDataSet.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;

namespace quendix {

class DataSetModel;

// Module 181, the staff list; Execute opens it beside the other windows.
class TSET_PersonFrmClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TSET_PersonFrmClass &Instance();
};

// The staff (USERS) of the login company, or of every company for a
// head-office login: cards, deletes, rights, usable stores and passwords.
class TSET_PersonFrm final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSET_PersonFrm)

public:
    explicit TSET_PersonFrm(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TSET_PersonFrm() override;

    ClientDataSet &List() { return m_list; }
    void LoadStaffList();
    // The buttons' actions on the current row.
    void AddPerson();
    void EditPerson();
    void BrowsePerson();
    void DeletePerson();
    void SetRights();
    void SetStores();
    void SetPassword();
    // Prints the list (print id 181).
    void Print();

private:
    int currentUser();
    void updateStatus();
    void deleteCurrent();

    ClientDataSet m_list;
    DataSetModel *m_model = nullptr;
    QComboBox *m_order;
    QLineEdit *m_search;
    QComboBox *m_fired;
    QTableView *m_grid;
    QToolButton *m_stores;
    QLabel *m_rows;
    QLabel *m_position;
    int m_observer = 0;
};

} // namespace quendix
