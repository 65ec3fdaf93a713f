#include "client/sales/SalesModules.h"

#include "client/documents/DocumentWindowClass.h"
#include "client/sales/SalesDocuments.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerSalesModules()
{
    RegisterFormClass(&TFRM_XSDKPClass());
    RegisterFormClass(&TFRM_XSCKClass());
    RegisterFormClass(&TFRM_XTRKClass());
    RegisterFormClass(&TFRM_XSRBClass());
}

} // namespace quendix
