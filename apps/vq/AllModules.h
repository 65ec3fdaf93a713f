#pragma once

namespace quendix {

// Registers the modules of every client subsystem the full client has.
void registerAllModules();

} // namespace quendix
