#pragma once

namespace quendix {

// Registers the modules the retail client keeps: the shell without the
// business navigator, master data, documents, reports, stored queries, the
// point of sale and member cards.
void registerRetailClientModules();

} // namespace quendix
