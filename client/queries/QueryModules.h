#pragma once

namespace quendix {

// Registers the stored-query window (module 2000) and, with Designer, the
// query designer (module 247); the program blocks call it at start, the
// retail client without the designer.
void registerQueryModules(bool Designer = true);

} // namespace quendix
