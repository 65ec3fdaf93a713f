/*
 * Runs the caller's apply step for pending changes and turns its failure into a message and a
 * false result.
 */
#include "client/masterdata/RowApply.h"

#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

namespace quendix {

bool ApplyRowChanges(ClientDataSet &DataSet, bool Reedit, const std::function<void()> &Apply)
{
    // Nothing pending counts as success, without calling Apply.
    if (DataSet.ChangeCount() == 0)
        return true;
    try {
        Apply();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        if (Reedit) {
            // If the row can't be reopened for correction, its changes are dropped instead.
            try {
                DataSet.Edit();
            } catch (const Exception &) {
                DataSet.CancelUpdates();
            }
        } else {
            DataSet.CancelUpdates();
        }
        return false;
    }
    return true;
}

} // namespace quendix
