#pragma once

#include <QString>

#include <vector>

namespace quendix {

// One entry of the main menu: a leaf carries its module number in Tag, a
// submenu has children, a separator has the caption "-".
struct MenuNode {
    QString caption;
    int tag = 0;
    std::vector<MenuNode> children;
    bool designedHidden = false;
    // Plug-in entries of WG_MANAGER with Ids in [pluginFrom, pluginFrom + 1000)
    // are appended to this submenu; 0 for none.
    int pluginFrom = 0;
    bool isSeparator() const { return caption == QStringLiteral("-"); }
};

// The main menu of the full client, top level first.
const std::vector<MenuNode> &MainMenuDefinition();
// The main menu of the retail client: no wholesale, query design, plug-in
// manager or navigator items; a shop group with the front desk.
const std::vector<MenuNode> &RetailMenuDefinition();

} // namespace quendix
