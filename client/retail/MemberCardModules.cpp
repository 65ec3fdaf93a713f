#include "client/retail/MemberCardModules.h"

#include "client/retail/TFRM_LSJZ.h"
#include "client/retail/TFRM_VIPClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerMemberCardModules()
{
    RegisterFormClass(&TFRM_VIPClass::Instance());
    RegisterFormClass(&TFRM_LSJZClass::Instance());
}

} // namespace quendix
