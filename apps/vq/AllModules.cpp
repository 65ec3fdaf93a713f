#include "apps/vq/AllModules.h"

#include "client/documents/DocumentModules.h"
#include "client/masterdata/MasterDataModules.h"
#include "client/purchasing/PurchasingModules.h"
#include "client/queries/QueryModules.h"
#include "client/reports/ReportModules.h"
#include "client/retail/MemberCardModules.h"
#include "client/retail/RetailModules.h"
#include "client/sales/SalesModules.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/ShellToolModules.h"
#include "client/shell/ShellWindowModules.h"
#include "client/warehouse/WarehouseModules.h"

namespace quendix {

void registerAllModules()
{
    registerShellWindowModules();
    // GET_VQSEEK for scripts: the full client's only.
    registerGoodsIdScriptFunction();
    // Also sets the program-update hook of the shell.
    registerShellToolModules();
    registerMasterDataModules();
    registerDocumentModules();
    registerPurchasingModules();
    registerSalesModules();
    registerWarehouseModules();
    registerRetailModules();
    registerMemberCardModules();
    // The preview behind the shell's plug-in and help pages.
    registerReportModules();
    // The stored-query window, which menu items 2000-2999 open.
    registerQueryModules();
}

} // namespace quendix
