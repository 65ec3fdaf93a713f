#include "client/sales/SalesModules.h"

#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerSalesModules()
{
}

} // namespace quendix
