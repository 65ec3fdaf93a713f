#pragma once

namespace quendix {

// Registers the master-data modules (3 system parameters, 265 colour and
// size lists). Called by the program block at start; calling it again
// changes nothing.
void registerMasterDataModules();

} // namespace quendix
