#pragma once

namespace quendix {

// Registers the shell's tool modules (73 change password, 284 database
// maintenance) and installs the program update as the shell's update hook.
// Called by the program blocks at start; calling it again changes nothing.
void registerShellToolModules();

} // namespace quendix
