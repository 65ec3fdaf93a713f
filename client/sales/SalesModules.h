#pragma once

namespace quendix {

// Registers the wholesale document windows with the module registry.
void registerSalesModules();

} // namespace quendix
