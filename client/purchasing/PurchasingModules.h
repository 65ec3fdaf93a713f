#pragma once

namespace quendix {

// Registers the purchasing document windows with the module registry.
void registerPurchasingModules();

} // namespace quendix
