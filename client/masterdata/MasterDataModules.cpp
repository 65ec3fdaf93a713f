#include "client/masterdata/MasterDataModules.h"

#include "client/masterdata/CustomerTermsModules.h"
#include "client/masterdata/KeyedRowsWindow.h"
#include "client/masterdata/TFRM_VQ_CM_PRINT_SETClass.h"
#include "client/masterdata/TMeFormClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerMasterDataModules()
{
    RegisterFormClass(&TMeFormClass::Instance());
    RegisterFormClass(&TFRM_VQ_CM_PRINT_SETClass::Instance());
    RegisterFormClass(&TFRM_PFZK_SPClass());
    RegisterFormClass(&TFRM_PFZK_SPFLClass());
    RegisterFormClass(&TFRM_XSTH_SPZKClass());
    RegisterFormClass(&TFRM_XSTH_SPFLZKClass());
    RegisterFormClass(&TFRM_CargoStoreLimitClass());
}

} // namespace quendix
