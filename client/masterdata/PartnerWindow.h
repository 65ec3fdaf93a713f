#pragma once

#include "client/widgets/TCustomQovForm.h"

#include <QString>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QMenu;
class QSpinBox;
class QToolButton;
class QWidget;

namespace quendix {

class ClientDataSet;
class MasterDataListPanel;
class TQOV_ComboBox;
class TreeEditor;
struct TreeEditorConfig;

// The partner frame: the customers (CUST, module 178) or the suppliers
// (KESH, module 68) of every company with their category tree (CUSTCAT,
// CUST_TYPE 2 or 0), search kinds, stop/restart, opening balances and, for
// customers, paging and the follow-up records.
class PartnerWindow final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PartnerWindow)

public:
    PartnerWindow(const TCustomQovFormClass &FormClass, bool Customers, QWidget *parent = nullptr);
    ~PartnerWindow() override;

    // Fills the combos and the tree and loads the list of the root "所有".
    void Open();
    // Loads the list for the selected node, company and search; nothing
    // while a row is edited.
    void LoadList();
    void NextPage();
    void LoadAll();
    // Stops a partner in use, or restarts a stopped one.
    void ToggleStopped();
    void EditOpeningBalances();
    void ShowFollowUps();

    MasterDataListPanel *Panel() const { return m_panel; }
    TreeEditor *Tree() const { return m_tree; }
    bool canClose() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // Customers' and suppliers' tree configuration.
    static TreeEditorConfig MakeTreeConfig(bool Customers);
    // Whether documents (or, for a customer, follow-up records) of company
    // CorpNo name the partner.
    static bool CustomerInUse(int CorpNo, int CustNo);
    static bool SupplierInUse(int CorpNo, int CustNo);

private:
    QString text(const char *Customer, const char *Supplier) const;
    int module() const;
    int openingItem() const;
    void build();
    QWidget *buildEditPanel();
    void fillCategories();
    void companyChanged();
    void searchKindChanged();
    QString listSql() const;
    QString searchCondition(const QString &Text) const;
    void newRecord(ClientDataSet &ds);
    void beginEdit(ClientDataSet &ds);
    void beforePost(ClientDataSet &ds);
    bool beforeDelete(ClientDataSet &ds);
    void checkNumber(ClientDataSet &ds, bool Adding);
    void applyEditState();
    void showNumber();
    void lookUpByMnemonic();
    void print();
    int company() const;
    bool inUse(int CustNo) const;
    int nextNumber() const;

    bool m_customers;
    bool m_manageAll = false;
    bool m_numberLocked = false;
    bool m_opened = false;
    MasterDataListPanel *m_panel;
    TreeEditor *m_tree;
    QComboBox *m_corp = nullptr;
    QComboBox *m_order = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_choice = nullptr;
    QWidget *m_datePanel = nullptr;
    QDateTimeEdit *m_from = nullptr;
    QDateTimeEdit *m_to = nullptr;
    QWidget *m_countPanel = nullptr;
    QSpinBox *m_countFrom = nullptr;
    QSpinBox *m_countTo = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_name = nullptr;
    TQOV_ComboBox *m_category = nullptr;
    QComboBox *m_salesman = nullptr;
    TQOV_ComboBox *m_store = nullptr;
    QMenu *m_gridMenu = nullptr;
    QAction *m_stopAction = nullptr;
    int m_observer = 0;
    std::vector<std::function<void()>> m_bindings;
};

} // namespace quendix
