/*
 * Holds the user's rights in one process-wide dataset and answers menu and module checks from it.
 * LoadUserRights fills it and installs GET_HASQX as the framework's check; CloseUserRights undoes
 * both. WriteOperationLog is separate and sends its line straight to the database.
 */
#include "client/shell/RightsChecks.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/NetworkRoutines.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/widgets/ModuleRights.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

namespace quendix {

bool GET_HASQX(int Module, int Item)
{
    if (Session().PUB_UserId == 1)
        return true;
    ClientDataSet &rights = UserRights();
    // A closed dataset grants everything, whereas an open one without rows refuses everyone but
    // user 1.
    if (!rights.Active())
        return true;
    return rights.Locate(QStringLiteral("ID;ITEM_ID"), {Variant(Module), Variant(Item)});
}

ClientDataSet &UserRights()
{
    static ClientDataSet rights;
    return rights;
}

void LoadUserRights(int RightsUserId)
{
    ClientDataSet &rights = UserRights();
    rights.Close();
    OPEN_DATASET(rights,
                 QStringLiteral("SELECT ID, ITEM_ID FROM RIGHTSITM WHERE USERID=") + QString::number(RightsUserId));
    // Matches the key fields that GET_HASQX passes to Locate; change both together.
    EnsureCdsIndex(rights, QStringLiteral("ID_ITEM"), QStringLiteral("ID;ITEM_ID"));
    SetRightsCheck([](int ModuleId, int Item) { return GET_HASQX(ModuleId, Item); });
}

void CloseUserRights()
{
    UserRights().Close();
    SetRightsCheck({});
}

bool MenuItemAllowed(int Module, bool Visible)
{
    if (!Visible)
        return false;
    switch (Module) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 73:
    case 247:
    case -1:
    case 286:
        return true;
    default:
        break;
    }
    // Both ends are included: 5000 is shown to everyone, 5001 needs its access right.
    if (Module >= 3000 && Module <= 5000)
        return true;
    return GET_HASQX(Module, -1);
}

void WriteOperationLog(int Module, const QString &Text)
{
    const SessionValues s = Session();
    if (!s.PUB_OperationLog())
        return;
    QStringList addresses;
    GetLocalIPList(addresses);
    const QString address = addresses.value(0);
    // The ID comes from the column's sequence, so two clients writing at
    // once never collide on it.
    const QString sql = QStringLiteral("INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR, CZIP) VALUES (")
        + VarToSqlVar(Variant::fromDate(ClientNowValue())) + u',' + QString::number(s.PUB_UserId) + u','
        + QString::number(Module) + u',' + QuoteSqlString(DbcsLeft(Text, 200)) + u',' + QuoteSqlString(address) + u')';
    EXECSQL(sql);
}

} // namespace quendix
