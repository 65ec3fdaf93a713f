#include "apps/vqls/RetailModules.h"

#include "client/documents/DocumentModules.h"
#include "client/masterdata/MasterDataModules.h"
#include "client/reports/ReportModules.h"
#include "client/shell/ShellToolModules.h"
#include "client/shell/ShellWindowModules.h"

namespace quendix {

void registerRetailModules()
{
    registerShellWindowModules(false);
    // Also sets the program-update hook of the shell.
    registerShellToolModules();
    registerMasterDataModules();
    registerDocumentModules();
    // The preview behind the shell's plug-in and help pages.
    registerReportModules();
}

} // namespace quendix
