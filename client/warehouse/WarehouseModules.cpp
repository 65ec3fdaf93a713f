/*
 * Supplies the warehouse modules' registration entry point, which does nothing when called.
 */
#include "client/warehouse/WarehouseModules.h"

#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerWarehouseModules()
{
}

} // namespace quendix
