/*
 * Hands the purchasing window classes to the form registry by address. The invoice, order, receipt
 * and return classes are function statics, built by these calls if not used earlier, so their
 * addresses stay valid until exit.
 */
#include "client/purchasing/PurchasingModules.h"

#include "client/documents/DocumentWindowClass.h"
#include "client/purchasing/PurchaseInvoices.h"
#include "client/purchasing/PurchaseOrder.h"
#include "client/purchasing/PurchaseReceipt.h"
#include "client/purchasing/SupplierSettlements.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerPurchasingModules()
{
    RegisterFormClass(&TFRM_JHSPClass());
    RegisterFormClass(&TFRM_JTKPClass());
    RegisterFormClass(&TFRM_JHDKPClass());
    RegisterFormClass(&TFRM_JHRKClass());
    RegisterFormClass(&TFRM_JTCKClass());
    RegisterFormClass(&TFRM_JHFKClass());
    RegisterFormClass(&TFRM_JTSKClass());
}

} // namespace quendix
