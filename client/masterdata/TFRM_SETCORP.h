#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"

class QAction;
class QLineEdit;
class QMenu;

namespace quendix {

class MasterDataListPanel;
class TreeEditor;

// Module 90, the company tree and each company's departments.
class TFRM_SETCORPClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_SETCORPClass &Instance();
};

// The head office sees every company and may add and delete branches; a
// branch login sees its own company alone. The departments of the selected
// company are edited in the list beside the tree.
class TFRM_SETCORP final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SETCORP)

public:
    explicit TFRM_SETCORP(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TFRM_SETCORP() override;

    TreeEditor *Companies() const { return m_tree; }
    MasterDataListPanel *Departments() const { return m_depts; }
    QMenu *Menu() const { return m_menu; }
    // Fills the tree and loads the departments of its first company.
    void LoadTree();
    // The selected company's number; -1 without one.
    int SelectedCorp() const;
    // The context menu's entries as the selection and rights allow them.
    void UpdateMenu();
    // The context menu's actions.
    bool AddCompany();
    bool RenameCompany();
    bool DeleteCompany();
    void CompanySettings();

    bool canClose() override;

private:
    void loadDepartments();
    bool referenced(const QString &Name) const;

    TreeEditor *m_tree;
    MasterDataListPanel *m_depts;
    QLineEdit *m_deptName;
    QMenu *m_menu;
    QAction *m_add;
    QAction *m_rename;
    QAction *m_delete;
    QAction *m_settings;
    QString m_editedName;
    bool m_bound = false;
};

} // namespace quendix
