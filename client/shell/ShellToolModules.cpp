/*
 * Plugs two tool forms and the update dialog into the shell.
 */
#include "client/shell/ShellToolModules.h"

#include "client/shell/ShellHooks.h"
#include "client/shell/TFRM_SETPASSClass.h"
#include "client/shell/TFRM_UPDATE.h"
#include "client/shell/TFRM_UPDATEDATABASEClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerShellToolModules()
{
    RegisterQovForm(&TFRM_SETPASSClass::Instance());
    RegisterQovForm(&TFRM_UPDATEDATABASEClass::Instance());
    // Version 0 equals no four-digit folder name, so the dialog preselects the last listed
    // version.
    CurrentShellHooks().programUpdate = [] { return ShowUpdateDialog(0); };
}

} // namespace quendix
