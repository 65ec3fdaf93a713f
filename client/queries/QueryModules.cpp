#include "client/queries/QueryModules.h"

#include "client/queries/TQueryPublicFrmClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerQueryModules()
{
    RegisterFormClass(&TQueryPublicFrmClass::Instance());
}

} // namespace quendix
