/*
 * Keeps a box state of its own in each tree node and mirrors it into Qt's check state for display.
 * An event filter on the tree's viewport turns a press on a box into a call of the attached
 * handler, usually one that changes the state through SetNodeCheckState. Cascading handlers then
 * set the descendants and recompute the ancestors. Code that reads or changes a box should go
 * through the stored state, because the shown one is derived from it.
 */
#include "client/widgets/NodeCheckTree.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace quendix {

namespace {

// Where a node keeps its box state (0..3); Qt::UserRole holds its data.
constexpr int kStateRole = Qt::UserRole + 100;

// The mouse-down handler of a check-box tree.
class NodeCheckClicks final : public QObject
{
public:
    static constexpr const char *Name = "quendix_NodeCheckClicks";

    // The tree is the parent and deletes this object; the name lets AttachNodeCheckHandler find it
    // again.
    NodeCheckClicks(QTreeWidget *Tree, NodeCheckTree::NodeCheckHandler Handler)
        : QObject(Tree)
        , m_tree(Tree)
        , m_viewport(Tree->viewport())
        , m_handler(Handler)
    {
        setObjectName(QLatin1String(Name));
        m_viewport->installEventFilter(this);
    }
    void setHandler(NodeCheckTree::NodeCheckHandler Handler) { m_handler = Handler; }

protected:
    // The second press of a quick pair arrives as a double click, so both types count; otherwise
    // every other fast click would be lost. The event is passed on in either case, so the tree
    // still selects the node.
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // The viewport is kept from the start: while the tree is destroyed it
        // still gets events, and the tree can no longer be asked for it.
        if ((Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick)
            && Watched == m_viewport) {
            const auto *mouse = static_cast<QMouseEvent *>(Event);
            const QPoint at = mouse->position().toPoint();
            if (mouse->button() == Qt::LeftButton) {
                QTreeWidgetItem *node = m_tree->itemAt(at);
                if (node && NodeCheckTree::NodeCheckRect(m_tree, node).contains(at))
                    m_handler(node);
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    QTreeWidget *m_tree;
    QWidget *m_viewport;
    NodeCheckTree::NodeCheckHandler m_handler;
};

} // namespace

int NodeCheckTree::GetNodeCheckState(const QTreeWidgetItem *Node)
{
    if (!Node)
        return 0;
    const int state = Node->data(0, kStateRole).toInt();
    return state < 0 ? 0 : state;
}

// A node must already be in a tree, otherwise the call does nothing.
void NodeCheckTree::SetNodeCheckState(QTreeWidgetItem *Node, int State)
{
    if (!Node || !Node->treeWidget())
        return;
    // The box shows the stored state; only the click handlers change it.
    Node->setFlags(Node->flags() & ~Qt::ItemIsUserCheckable);
    Node->setData(0, kStateRole, State);
    switch (State) {
    case 1: Node->setCheckState(0, Qt::Unchecked); break;
    case 2: Node->setCheckState(0, Qt::Checked); break;
    case 3: Node->setCheckState(0, Qt::PartiallyChecked); break;
    // An invalid value removes the box, whereas Qt::Unchecked would draw an empty one.
    default: Node->setData(0, Qt::CheckStateRole, QVariant()); break;
    }
}

void NodeCheckTree::SetSubtreeCheckState(QTreeWidgetItem *Node, int State)
{
    if (!Node)
        return;
    SetNodeCheckState(Node, State);
    // States 0 and 3 stay with the node itself: partly checked makes sense just as a summary of
    // children. States 1 and 2 go to each descendant, and one without a box gets one.
    if (State != 1 && State != 2)
        return;
    for (int i = 0; i < Node->childCount(); ++i)
        SetSubtreeCheckState(Node->child(i), State);
}

// Children 2 and 2 give 2, children 1 and 1 give 1, and 2 with 1 gives 3. A partly checked child
// makes its parent partly checked too, and a child without a box counts as not checked. Without
// children the result is 2.
int NodeCheckTree::GetChildrenCheckState(const QTreeWidgetItem *Node)
{
    if (!Node)
        return 2;
    bool all = true;
    bool some = false;
    for (int i = 0; i < Node->childCount(); ++i) {
        const int s = GetNodeCheckState(Node->child(i));
        if (s != 2)
            all = false;
        if (s == 2 || s == 3)
            some = true;
    }
    if (all)
        return 2;
    return some ? 3 : 1;
}

// Goes from the parent upwards, so each level is computed from children that are already up to
// date. It stops at the first ancestor without a box; those above it are left alone.
void NodeCheckTree::UpdateParentCheckState(QTreeWidgetItem *Node)
{
    for (QTreeWidgetItem *p = Node ? Node->parent() : nullptr; p; p = p->parent()) {
        if (GetNodeCheckState(p) == 0)
            return;
        SetNodeCheckState(p, GetChildrenCheckState(p));
    }
}

// With On 1 the whole subtree gets unchecked boxes; with another value the node alone loses its
// box.
void NodeCheckTree::InitNodeCheckState(QTreeWidgetItem *Node, int On)
{
    if (On == 1)
        SetSubtreeCheckState(Node, 1);
    else
        SetNodeCheckState(Node, 0);
}

// Returns the first match in tree order, parents before their children; of Text and Data just the
// one chosen by ByText is used.
QTreeWidgetItem *NodeCheckTree::FindTreeNode(QTreeWidget *Tree, bool ByText, const QString &Text, const QString &Data)
{
    if (!Tree)
        return nullptr;
    for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
        QTreeWidgetItem *node = *it;
        if (ByText ? node->text(0) == Text : node->data(0, Qt::UserRole).toString() == Data)
            return node;
    }
    return nullptr;
}

void NodeCheckTree::ToggleNodeCheck(QTreeWidgetItem *Node)
{
    const int s = GetNodeCheckState(Node);
    if (s == 1)
        SetNodeCheckState(Node, 2);
    else if (s == 2 || s == 3)
        SetNodeCheckState(Node, 1);
}

// Repeated clicks take a node with children through 1, 3, 2 and back to 1: first it alone is
// marked, then its whole subtree is checked, then unchecked. A leaf goes from 1 to 2 and back. A
// node without a box changes nothing, its ancestors included.
void NodeCheckTree::CascadeNodeCheck(QTreeWidgetItem *Node)
{
    switch (GetNodeCheckState(Node)) {
    case 1:
        // A parent is only marked partly: its children keep their boxes.
        SetNodeCheckState(Node, Node->childCount() == 0 ? 2 : 3);
        break;
    case 3: SetSubtreeCheckState(Node, 2); break;
    case 2: SetSubtreeCheckState(Node, 1); break;
    default: return;
    }
    UpdateParentCheckState(Node);
}

void NodeCheckTree::AttachNodeCheckHandler(QTreeWidget *Tree, NodeCheckHandler Handler)
{
    if (!Tree || !Handler)
        return;
    // Covers the nodes present now; nodes added later lose the flag in SetNodeCheckState.
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        (*it)->setFlags((*it)->flags() & ~Qt::ItemIsUserCheckable);
    // The class has no Q_OBJECT, so it is found by object name and dynamic_cast. Reusing the
    // filter matters: a second one would run a handler twice per click.
    if (auto *clicks = dynamic_cast<NodeCheckClicks *>(
            Tree->findChild<QObject *>(QLatin1String(NodeCheckClicks::Name), Qt::FindDirectChildrenOnly)))
        clicks->setHandler(Handler);
    else
        new NodeCheckClicks(Tree, Handler);
}

QRect NodeCheckTree::NodeCheckRect(QTreeWidget *Tree, QTreeWidgetItem *Node)
{
    if (!Tree || !Node || Node->treeWidget() != Tree || GetNodeCheckState(Node) == 0)
        return {};
    // The option the item delegate paints the node with, as far as the
    // place of the box depends on it.
    QStyleOptionViewItem option;
    option.initFrom(Tree->viewport());
    option.widget = Tree;
    option.rect = Tree->visualRect(Tree->indexFromItem(Node, 0));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = Node->checkState(0);
    option.text = Node->text(0);
    // An icon takes part in the style's layout, so its size has to be the one the tree draws with.
    if (!Node->icon(0).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = Node->icon(0);
        option.decorationSize = Tree->iconSize().isValid()
            ? Tree->iconSize()
            : QSize(Tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Tree),
                    Tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Tree));
    }
    return Tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, Tree);
}

} // namespace quendix
