#pragma once

namespace quendix {

// Registers the master-data modules (2 data clearing, 3 system parameters,
// 72 backup and restore, 86 data dictionary, 265 colour and size lists, ...).
// The retail client, without CustomerWindows, has no customers (178),
// payment methods (60) or invoice methods (12). Called by the program block
// at start; calling it again changes nothing.
void registerMasterDataModules(bool CustomerWindows = true);

} // namespace quendix
