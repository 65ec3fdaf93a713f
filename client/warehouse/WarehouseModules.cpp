#include "client/warehouse/WarehouseModules.h"

#include "client/documents/DocumentWindowClass.h"
#include "client/warehouse/GoodsRequest.h"
#include "client/warehouse/StockTaking.h"
#include "client/warehouse/WarehouseDocuments.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerWarehouseModules()
{
    RegisterFormClass(&TFRM_QTCKClass());
    RegisterFormClass(&TFRM_QTRKClass());
    RegisterFormClass(&TFRM_SPYKClass());
    RegisterFormClass(&TFRM_ZGSPHClass());
    RegisterFormClass(&TFRM_KFPD_MAINClass());
    RegisterFormClass(&TFRM_KFPDClass());
    RegisterFormClass(&TFRM_SQDHClass());
}

} // namespace quendix
