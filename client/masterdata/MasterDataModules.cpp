#include "client/masterdata/MasterDataModules.h"

#include "client/masterdata/TFRM_CORPITEM.h"
#include "client/masterdata/TFRM_SETCORP.h"
#include "client/masterdata/TFRM_VQ_CM_PRINT_SETClass.h"
#include "client/masterdata/TMeFormClass.h"
#include "client/masterdata/TSET_PersonFrm.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerMasterDataModules()
{
    RegisterFormClass(&TMeFormClass::Instance());
    RegisterFormClass(&TFRM_VQ_CM_PRINT_SETClass::Instance());
    RegisterFormClass(&TSET_PersonFrmClass::Instance());
    RegisterFormClass(&TFRM_SETCORPClass::Instance());
    RegisterFormClass(&TFRM_CORPITEMClass::Instance());
}

} // namespace quendix
