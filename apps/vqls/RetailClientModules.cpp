#include "apps/vqls/RetailClientModules.h"

#include "client/documents/DocumentModules.h"
#include "client/masterdata/MasterDataModules.h"
#include "client/purchasing/PurchasingModules.h"
#include "client/queries/QueryModules.h"
#include "client/reports/ReportModules.h"
#include "client/retail/MemberCardModules.h"
#include "client/retail/RetailModules.h"
#include "client/sales/SalesModules.h"
#include "client/shell/ShellToolModules.h"
#include "client/shell/ShellWindowModules.h"
#include "client/warehouse/WarehouseModules.h"

namespace quendix {

void registerRetailClientModules()
{
    registerShellWindowModules(false);
    // Also sets the program-update hook of the shell.
    registerShellToolModules();
    // A shop buys only from suppliers: no customer, payment-method or
    // invoice-method windows.
    registerMasterDataModules(false);
    registerDocumentModules();
    // A shop receives, returns and pays for its goods, moves and counts them.
    registerPurchasingModules();
    registerWarehouseModules();
    // Of the wholesale windows only the advance payment and the shop's daily report.
    registerSalesModules(false);
    registerRetailModules();
    registerMemberCardModules();
    // The preview behind the shell's plug-in and help pages, and the plug-in
    // manager, which the retail menu has no item for.
    registerReportModules();
    // The stored-query window, which menu items 2000-2999 open; no designer.
    registerQueryModules(false);
}

} // namespace quendix
