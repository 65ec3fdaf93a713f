/*
 * Ties a category tree to the list beside it, and turns the same tree into the entries of a choice
 * box. The wiring holds no state of its own: it passes node changes to the caller's refill and a
 * new current node to the caller's load. The box is a snapshot of the tree, so it follows later
 * changes only when a caller fills it again.
 */
#include "client/masterdata/CategoryTreeList.h"

#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/TreeEditor.h"
#include "client/widgets/TQOV_ComboBox.h"

#include <QSignalBlocker>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendix {

void ConnectCategoryTree(QWidget &Window, TreeEditor &Tree, MasterDataListPanel &List, QWidget &Edit,
                         const bool &Opened, const std::function<void()> &Refill, const std::function<void()> &LoadList,
                         bool MoveNodes)
{
    if (!MoveNodes) {
        Tree.Tree()->setDragEnabled(false);
        Tree.Tree()->setAcceptDrops(false);
        Tree.Tree()->setDragDropMode(QAbstractItemView::NoDragDrop);
    }
    for (auto signal : {&TreeEditor::nodeAdded, &TreeEditor::nodeRenamed})
        QObject::connect(&Tree, signal, &Window, [Refill] { Refill(); });
    QObject::connect(&Tree, &TreeEditor::nodeDeleted, &Window, [Refill] { Refill(); });
    // Opened is held by reference and read at each signal, so the caller's flag must outlive the
    // connection; a current node set while the flag is still false loads nothing.
    QObject::connect(Tree.Tree(), &QTreeWidget::currentItemChanged, &Window, [&Opened, LoadList] {
        if (Opened)
            LoadList();
    });

    (new QVBoxLayout(List.EditPanel()))->addWidget(&Edit);
    List.EditPanel()->layout()->setContentsMargins(0, 0, 0, 0);
}

void FillCategoryChoices(const TreeEditor &Tree, TQOV_ComboBox &Choices,
                         const std::function<void(int Id, const QString &Name)> &EachNode)
{
    QStringList keys;
    QStringList lines;
    // Goes depth first, so a parent comes before its children; a node 5 named "A" gives the item
    // "5" and the display line "5=A".
    const std::function<void(QTreeWidgetItem *)> addNode = [&](QTreeWidgetItem *Node) {
        const QString key = Node->data(0, Qt::UserRole).toString();
        keys.append(key);
        lines.append(key + u'=' + Node->text(0));
        if (EachNode)
            EachNode(key.toInt(), Node->text(0));
        for (int i = 0; i < Node->childCount(); ++i)
            addNode(Node->child(i));
    };
    for (int i = 0; i < Tree.Tree()->topLevelItemCount(); ++i)
        addNode(Tree.Tree()->topLevelItem(i));
    // Keeps the box silent until the function returns, so emptying and refilling it does not look
    // like a choice by the user.
    const QSignalBlocker block(&Choices);
    Choices.clear();
    Choices.addItems(keys);
    Choices.SetDISPLIST(lines);
}

} // namespace quendix
