#include "client/warehouse/WarehouseModules.h"

#include "client/documents/DocumentWindowClass.h"
#include "client/warehouse/WarehouseDocuments.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerWarehouseModules()
{
    RegisterFormClass(&TFRM_QTCKClass());
    RegisterFormClass(&TFRM_QTRKClass());
    RegisterFormClass(&TFRM_SPYKClass());
    RegisterFormClass(&TFRM_ZGSPHClass());
}

} // namespace quendix
