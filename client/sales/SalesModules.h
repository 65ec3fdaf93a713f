#pragma once

namespace quendix {

// Registers the wholesale document windows with the module registry. The
// retail client, without Wholesale, keeps only the advance payment to
// suppliers (112) and the shop daily report (287).
void registerSalesModules(bool Wholesale = true);

} // namespace quendix
