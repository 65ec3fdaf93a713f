#include "client/sales/SalesModules.h"

#include "client/documents/DocumentWindowClass.h"
#include "client/sales/AdvanceDocuments.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerSalesModules()
{
    RegisterFormClass(&TFRM_YFKClass());
    RegisterFormClass(&TFRM_YSKClass());
}

} // namespace quendix
