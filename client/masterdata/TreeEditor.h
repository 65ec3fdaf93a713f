#pragma once

#include "client/masterdata/TreeEditorConfig.h"

#include <QTreeWidget>
#include <QWidget>

class QPushButton;
class QTreeWidgetItem;

namespace quendix {

// The tree view of a tree editor: a drop of one node onto another asks the
// editor to move it; Qt never moves the items itself.
class TreeEditorView final : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TreeEditorView)

public:
    explicit TreeEditorView(QWidget *parent = nullptr);

Q_SIGNALS:
    void moveRequested(QTreeWidgetItem *Node, QTreeWidgetItem *Target);

protected:
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public:
    // Whether Node may be dropped onto Target: not the root, not onto
    // itself, its parent or one of its descendants.
    static bool CanDrop(const QTreeWidgetItem *Node, const QTreeWidgetItem *Target);
};

// Edits a tree of rows (number, name, parent UP_NO, depth TREENO) through
// input boxes: add under the selected node with the next number, rename
// with a check among the siblings, delete when the node has no children
// and is not in use, move by drag and drop. Each node's data (Qt::UserRole)
// is its number as text; the root "所有" holds -1.
class TreeEditor : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TreeEditor)

public:
    explicit TreeEditor(TreeEditorConfig Config, QWidget *parent = nullptr);
    ~TreeEditor() override;

    TreeEditorView *Tree() const { return m_tree; }
    const TreeEditorConfig &Config() const { return m_config; }
    // Loads the tree and selects the root.
    void Reload();
    // The selected node's number; -1 for the root or no node.
    int SelectedId() const;
    QTreeWidgetItem *FindNode(int Id) const;

    // The buttons' actions on the selected node; each shows its refusal or
    // the server's error and answers whether it changed anything.
    bool AddNode();
    bool RenameNode();
    bool DeleteNode();
    bool MoveNode(QTreeWidgetItem *Node, QTreeWidgetItem *Target);

Q_SIGNALS:
    // A node was added (number, name), renamed or deleted, or moved.
    void nodeAdded(int Id, const QString &Text);
    void nodeRenamed(int Id, const QString &Text);
    void nodeDeleted(int Id);
    void treeReloaded();

protected:
    // A window whose tree follows a choice (the company) changes it before Reload.
    TreeEditorConfig &MutableConfig() { return m_config; }

private:
    void checkRight(int Item, const QString &Refusal) const;
    QString where(const QString &Condition) const;
    bool siblingExists(int Parent, const QString &Text, int Except) const;
    int insertNextNumber(const QString &Text, int Depth, int Parent);

    TreeEditorConfig m_config;
    TreeEditorView *m_tree;
    QPushButton *m_add;
    QPushButton *m_rename;
    QPushButton *m_delete;
};

// Sets TREENO of every descendant of row Id of Config.table to its parent's stored TREENO
// + 1, parents before children.
void RenumberCategoryLevels(const TreeEditorConfig &Config, int Id);

} // namespace quendix
