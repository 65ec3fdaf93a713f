#pragma once

namespace quendix {

// Registers the warehouse document windows with the module registry.
void registerWarehouseModules();

} // namespace quendix
