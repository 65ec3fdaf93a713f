#pragma once

#include <QString>

namespace quendix {

class ClientDataSet;

// Whether the logged-on user holds right item Item of module Module (item -1
// is the right to open a module or stored query; module -1 holds the system
// rights). User 1 and every user before the login (rights not loaded) hold
// every right. A local key search: no request to the server.
bool GET_HASQX(int Module, int Item);

// The one place the rights are loaded: the RIGHTSITM rows (ID, ITEM_ID) of
// RightsUserId (USERS.RIGHTNO or the user itself, as the login decides),
// replacing earlier ones, with GET_HASQX installed as the module framework's
// rights check. CloseUserRights goes back to "before login".
void LoadUserRights(int RightsUserId);
void CloseUserRights();
// The rows loaded, index "ID_ITEM" on "ID;ITEM_ID"; closed before the login.
ClientDataSet &UserRights();

// Whether a menu or navigator entry of module Module is shown: never when
// Visible is false; always for the fixed entries (blank items, about box,
// logout, calculator, change password, query design, main window,
// navigator, plug-ins 3000-5000); otherwise the module's access right.
bool MenuItemAllowed(int Module, bool Visible);

// When the operation log is switched on (switch 3), appends one line to
// QUENDIX_LOG: now, the user, Module, Text (first 200 characters, stored as
// given) and the first of this computer's local addresses (GetLocalIPList,
// empty when it has none). A failing request throws.
void WriteOperationLog(int Module, const QString &Text);

} // namespace quendix
