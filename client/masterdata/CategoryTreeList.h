#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quendix {

class MasterDataListPanel;
class TQOV_ComboBox;
class TreeEditor;

// Wires a category tree beside a list of Window: its nodes are moved by
// drag and drop only with MoveNodes; an added, renamed or deleted node calls Refill (the window's
// category choices); a new current node calls LoadList once Opened is set;
// Edit fills the list's edit panel. Window is the connections' context, so
// disconnecting the tree from it ends them.
void ConnectCategoryTree(QWidget &Window, TreeEditor &Tree, MasterDataListPanel &List, QWidget &Edit,
                         const bool &Opened, const std::function<void()> &Refill, const std::function<void()> &LoadList,
                         bool MoveNodes = false);

// Puts the tree's nodes, the root "所有" first, into Choices: the numbers as
// items, "number=name" as display lines. EachNode, when given, sees each
// node's number and name.
void FillCategoryChoices(const TreeEditor &Tree, TQOV_ComboBox &Choices,
                         const std::function<void(int Id, const QString &Name)> &EachNode = {});

} // namespace quendix
