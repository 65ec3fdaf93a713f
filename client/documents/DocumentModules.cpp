/*
 * Adds the TFRM_CBZ form class to the form registry when registerDocumentModules is called.
 */
#include "client/documents/DocumentModules.h"

#include "client/documents/BoxDefinition.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerDocumentModules()
{
    RegisterFormClass(&TFRM_CBZClass());
}

} // namespace quendix
