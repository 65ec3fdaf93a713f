#pragma once

namespace quendix {

// Registers the modules of the login, the main window (-1), the about box
// (1) and, unless the program has none, the business navigator (286).
void registerShellWindowModules(bool WithNavigator = true);

} // namespace quendix
