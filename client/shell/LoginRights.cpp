/*
 * Reads the granted module and item pairs once and answers later rights checks from memory.
 */
#include "client/shell/LoginRights.h"

#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/widgets/ModuleRights.h"
#include "foundation/ClientDataSet.h"

#include <QString>

#include <memory>
#include <set>
#include <utility>

namespace quendix {

void LoadLoginRights(int RightsUserId)
{
    ClientDataSet rows;
    OPEN_DATASET(rows, QStringLiteral("SELECT ID,ITEM_ID FROM RIGHTSITM WHERE USERID=") + QString::number(RightsUserId));
    // The installed check outlives this function and shares ownership of the set. Rights changed
    // in the table take effect only after another load.
    auto granted = std::make_shared<std::set<std::pair<int, int>>>();
    for (rows.First(); !rows.Eof(); rows.Next())
        granted->emplace(rows.FieldByName(u"ID").AsInteger(), rows.FieldByName(u"ITEM_ID").AsInteger());
    SetRightsCheck([granted](int ModuleId, int Item) {
        if (Session().PUB_UserId == 1)
            return true;
        return granted->count({ModuleId, Item}) != 0;
    });
}

} // namespace quendix
