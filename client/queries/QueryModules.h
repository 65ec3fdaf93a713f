#pragma once

namespace quendix {

// Registers the stored-query window (module 2000); the program blocks call
// it at start.
void registerQueryModules();

} // namespace quendix
