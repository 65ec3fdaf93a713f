#pragma once

#include <QDialog>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace quendix {

// The rights of one user: inherited from another user (USERS.RIGHTNO) or
// his own RIGHTSITM rows, ticked in a tree of every right the registered
// modules, the main window and the stored queries know.
class TFRM_SETGROUP final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SETGROUP)

public:
    explicit TFRM_SETGROUP(int UserId, QWidget *parent = nullptr);
    ~TFRM_SETGROUP() override;

    QTreeWidget *Tree() const { return m_tree; }
    QComboBox *InheritList() const { return m_inherit; }
    // Builds the tree and the inherit list and shows the stored rights.
    void Prepare();
    // The user whose rights the tree shows: the one chosen to inherit
    // from, or the edited user.
    void ShowRights();
    // Stores the choice in one transaction; throws the refusal.
    void Save();

private:
    void buildTree();
    void fillInheritList();
    QTreeWidgetItem *addNode(QTreeWidgetItem *Parent, const QString &Text, int Data);
    void confirm();

    int m_userId;
    QTreeWidget *m_tree;
    QComboBox *m_inherit;
};

// Shows the editor for UserId; true when it was closed with "确认" and the
// rights were stored.
bool EditUserRights(int UserId);

} // namespace quendix
