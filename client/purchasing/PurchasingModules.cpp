#include "client/purchasing/PurchasingModules.h"

#include "client/documents/DocumentWindowClass.h"
#include "client/purchasing/PurchaseOrder.h"
#include "client/purchasing/PurchaseReceipt.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerPurchasingModules()
{
    RegisterFormClass(&TFRM_JHDKPClass());
    RegisterFormClass(&TFRM_JHRKClass());
    RegisterFormClass(&TFRM_JTCKClass());
}

} // namespace quendix
