/*
 * Fills the module registry with the addresses of the sales window classes, so their order here is
 * the order of registration.
 */
#include "client/sales/SalesModules.h"

#include "client/documents/DocumentWindowClass.h"
#include "client/sales/AdvanceDocuments.h"
#include "client/sales/CustomerSettlements.h"
#include "client/sales/SalesDocuments.h"
#include "client/sales/SalesInvoices.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerSalesModules(bool Wholesale)
{
    RegisterFormClass(&TFRM_YFKClass());
    RegisterFormClass(&TFRM_XSRBClass());
    if (!Wholesale)
        return;
    // Past this point the set is wholesale; the retail client has already left with the two
    // classes above.
    RegisterFormClass(&TFRM_YSKClass());
    RegisterFormClass(&TFRM_XSSKClass());
    RegisterFormClass(&TFRM_XTFKClass());
    RegisterFormClass(&TFRM_XSKPClass());
    RegisterFormClass(&TFRM_XTSPClass());
    RegisterFormClass(&TFRM_XSDKPClass());
    RegisterFormClass(&TFRM_XSCKClass());
    RegisterFormClass(&TFRM_XTRKClass());
}

} // namespace quendix
