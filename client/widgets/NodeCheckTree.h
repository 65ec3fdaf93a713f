#pragma once

#include <QRect>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace quendix {

// Check-box trees, offered by the data module to every window and used by
// the pickers below it: the state of a node is 0 (no box), 1 unchecked,
// 2 checked, 3 partly checked; SetNodeCheckState also shows it as the item's
// check state, which the user can no longer toggle directly.
struct NodeCheckTree {
    static int GetNodeCheckState(const QTreeWidgetItem *Node);
    static void SetNodeCheckState(QTreeWidgetItem *Node, int State);
    static void SetSubtreeCheckState(QTreeWidgetItem *Node, int State);
    static int GetChildrenCheckState(const QTreeWidgetItem *Node);
    static void UpdateParentCheckState(QTreeWidgetItem *Node);
    static void InitNodeCheckState(QTreeWidgetItem *Node, int On);
    // Null when no node matches. ByText compares the text of column 0,
    // otherwise the item's data (Qt::UserRole) as text.
    static QTreeWidgetItem *FindTreeNode(QTreeWidget *Tree, bool ByText, const QString &Text, const QString &Data);
    // The click handlers of a box (call them for a click on the box only):
    // a single toggle, and one that cascades to descendants and ancestors.
    static void ToggleNodeCheck(QTreeWidgetItem *Node);
    static void CascadeNodeCheck(QTreeWidgetItem *Node);
    using NodeCheckHandler = void (*)(QTreeWidgetItem *Node);
    // Runs Handler for a left-button press (or double click) on the box of a
    // node that has one; a press anywhere else changes no box. The state
    // kept by SetNodeCheckState is the only truth, so Qt never toggles the
    // boxes by itself. Attaching again replaces the handler.
    static void AttachNodeCheckHandler(QTreeWidget *Tree, NodeCheckHandler Handler);
    // Where the box of Node is drawn, in viewport coordinates; empty when
    // the node has no box.
    static QRect NodeCheckRect(QTreeWidget *Tree, QTreeWidgetItem *Node);
};

} // namespace quendix
