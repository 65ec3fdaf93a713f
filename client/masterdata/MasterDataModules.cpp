#include "client/masterdata/MasterDataModules.h"

#include "client/masterdata/TemptyBoxClass.h"
#include "client/masterdata/TFRM_MBClass.h"
#include "client/masterdata/TFRM_VQ_CM_PRINT_SETClass.h"
#include "client/masterdata/TFrmBackupClass.h"
#include "client/masterdata/TMeFormClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerMasterDataModules()
{
    RegisterFormClass(&TMeFormClass::Instance());
    RegisterFormClass(&TFRM_VQ_CM_PRINT_SETClass::Instance());
    RegisterFormClass(&TFRM_MBClass::Instance());
    RegisterFormClass(&TFrmBackupClass::Instance());
    RegisterFormClass(&TemptyBoxClass::Instance());
}

} // namespace quendix
