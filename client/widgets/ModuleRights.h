#pragma once

#include <functional>

namespace quendix {

// Whether the logged-on user holds right item Item of module ModuleId (item
// -1 is the access right of a module). The client services fill this in with
// their rights check once the rights are loaded; until then every right is
// granted.
using RightsCheck = std::function<bool(int ModuleId, int Item)>;

// Installs Check (an empty function goes back to "everything allowed").
void SetRightsCheck(RightsCheck Check);
bool HasModuleRight(int ModuleId, int Item);

} // namespace quendix
