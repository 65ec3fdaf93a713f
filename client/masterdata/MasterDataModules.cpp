/*
 * Hands the form classes of the master-data modules to RegisterFormClass(), one call for each,
 * with a single switch for the windows that the smaller client goes without.
 */
#include "client/masterdata/MasterDataModules.h"

#include "client/masterdata/CodeListWindows.h"
#include "client/masterdata/CustomerTermsModules.h"
#include "client/masterdata/KeyedRowsWindow.h"
#include "client/masterdata/PartnerModules.h"
#include "client/masterdata/TemptyBoxClass.h"
#include "client/masterdata/TfaddstoreClass.h"
#include "client/masterdata/TFRM_CORPITEM.h"
#include "client/masterdata/TFRM_KS_SETClass.h"
#include "client/masterdata/TFRM_MBClass.h"
#include "client/masterdata/TFRM_SETCORP.h"
#include "client/masterdata/TFRM_VQ_CM_PRINT_SETClass.h"
#include "client/masterdata/TFrmBackupClass.h"
#include "client/masterdata/TMeFormClass.h"
#include "client/masterdata/TSET_PersonFrm.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerMasterDataModules(bool CustomerWindows)
{
    RegisterFormClass(&TMeFormClass::Instance());
    RegisterFormClass(&TFRM_VQ_CM_PRINT_SETClass::Instance());
    if (CustomerWindows) {
        // Only these three depend on the switch. The suppliers' class, TsuFormSClass, is
        // registered below for both kinds of client, although it opens the same PartnerWindow as
        // the customers' class.
        RegisterFormClass(&TfrmCUSTClass::Instance());
        RegisterFormClass(&TFRM_SKFPDEFClass::Instance());
        RegisterFormClass(&TwndSfkMethodClass::Instance());
    }
    RegisterFormClass(&TsuFormSClass::Instance());
    RegisterFormClass(&TSET_PersonFrmClass::Instance());
    RegisterFormClass(&TFRM_SETCORPClass::Instance());
    RegisterFormClass(&TFRM_CORPITEMClass::Instance());
    RegisterFormClass(&TfaddstoreClass::Instance());
    RegisterFormClass(&TFRM_MBClass::Instance());
    RegisterFormClass(&TFrmBackupClass::Instance());
    RegisterFormClass(&TemptyBoxClass::Instance());
    // This and the next four names are called as functions and have no Instance(). Each returns a
    // reference, whose address is passed on, so the object behind it has to outlive the call.
    RegisterFormClass(&TFRM_PFZK_SPClass());
    RegisterFormClass(&TFRM_PFZK_SPFLClass());
    RegisterFormClass(&TFRM_XSTH_SPZKClass());
    RegisterFormClass(&TFRM_XSTH_SPFLZKClass());
    RegisterFormClass(&TFRM_CargoStoreLimitClass());
    RegisterFormClass(&TFRM_KS_SETClass::Instance());
}

} // namespace quendix
