#include "apps/vqls/RetailClientModules.h"

#include "client/documents/DocumentModules.h"
#include "client/masterdata/MasterDataModules.h"
#include "client/queries/QueryModules.h"
#include "client/reports/ReportModules.h"
#include "client/retail/MemberCardModules.h"
#include "client/retail/RetailModules.h"
#include "client/shell/ShellToolModules.h"
#include "client/shell/ShellWindowModules.h"

namespace quendix {

void registerRetailClientModules()
{
    registerShellWindowModules(false);
    // Also sets the program-update hook of the shell.
    registerShellToolModules();
    registerMasterDataModules();
    registerDocumentModules();
    registerRetailModules();
    registerMemberCardModules();
    // The preview behind the shell's plug-in and help pages.
    registerReportModules();
    // The stored-query window, which menu items 2000-2999 open; no designer.
    registerQueryModules(false);
}

} // namespace quendix
