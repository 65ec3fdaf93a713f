/*
 * Registers the query form classes by handing the registry the addresses of their instances.
 */
#include "client/queries/QueryModules.h"

#include "client/queries/TQueryPublicFrmClass.h"
#include "client/queries/TQueryToolFrmClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerQueryModules(bool Designer)
{
    RegisterFormClass(&TQueryPublicFrmClass::Instance());
    // With false, the designer's Instance() is not even called.
    if (Designer)
        RegisterFormClass(&TQueryToolFrmClass::Instance());
}

} // namespace quendix
