#pragma once

namespace quendix {

// Registers the modules the retail client keeps: the shell without the
// business navigator, master data, documents and reports.
void registerRetailModules();

} // namespace quendix
