#pragma once

namespace quendix {

// Registers the modules the retail client keeps: the shell without the
// business navigator, master data without the customer, payment-method and
// invoice-method windows, purchasing, warehouse, of the wholesale windows the
// advance payment and the shop daily report, reports, stored queries without
// their designer, the point of sale and member cards.
void registerRetailClientModules();

} // namespace quendix
