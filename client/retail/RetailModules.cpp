/*
 * Enters the sale window's form class into the form registry when called.
 */
#include "client/retail/RetailModules.h"

#include "client/retail/TFRM_LSKDClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerRetailModules()
{
    RegisterFormClass(&TFRM_LSKDClass::Instance());
}

} // namespace quendix
