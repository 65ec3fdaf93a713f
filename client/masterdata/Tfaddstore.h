#pragma once

#include "client/widgets/TCustomQovForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace quendix {

class ClientDataSet;
class MasterDataListPanel;
class StoreTree;

// Stores and locations of a company: the stores as a tree edited through
// input boxes, the locations of the selected store (all stores under the
// root) in a list saved row by row. Both live in ALLSTORE and share one
// number sequence per company.
class Tfaddstore final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfaddstore)

public:
    explicit Tfaddstore(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~Tfaddstore() override;

    // Loads the login company's stores and locations.
    void Prepare();
    // Switches to company CorpNo, writing its root row when it has none.
    void SetCompany(int CorpNo);
    int Company() const { return m_corpNo; }
    StoreTree *Stores() const { return m_stores; }
    MasterDataListPanel *Locations() const { return m_locations; }
    // Lists the locations of the selected store, of every store for the root.
    void ReloadLocations();
    bool canClose() override;

private:
    void beforeInsert();
    void newLocation(ClientDataSet &Ds);
    void beforeEdit(ClientDataSet &Ds);
    void beforePost(ClientDataSet &Ds);
    bool beforeDelete(ClientDataSet &Ds);
    int selectedDepth() const;

    int m_corpNo = 0;
    QString m_oldName;
    QComboBox *m_corps;
    StoreTree *m_stores;
    MasterDataListPanel *m_locations;
    QLineEdit *m_name;
    QLineEdit *m_address;
};

} // namespace quendix
