#pragma once

namespace quendix {

// Registers the point-of-sale window (module 125) in the module registry.
void registerRetailModules();

} // namespace quendix
