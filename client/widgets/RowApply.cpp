/*
 * Handles the refusal of an edited row at each stage. PostCheckedRow posts it into the dataset,
 * ApplyRowChanges sends what is pending, and CancelRowChanges drops both kinds of change. The
 * first two turn an Exception into a shown message and the result false.
 */
#include "client/widgets/RowApply.h"

#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

namespace quendix {

bool ApplyRowChanges(ClientDataSet &DataSet, bool Reedit, const std::function<void()> &Apply)
{
    if (DataSet.ChangeCount() == 0)
        return true;
    try {
        Apply();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        if (Reedit) {
            try {
                // If the row cannot be reopened, its change is dropped instead of staying pending
                // out of the user's sight.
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

bool PostCheckedRow(ClientDataSet &DataSet, const std::function<void()> &Check)
{
    try {
        // Check runs before Post, so a rule that throws leaves the row in edit.
        Check();
        DataSet.Post();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return true;
}

void CancelRowChanges(ClientDataSet &DataSet)
{
    // A row reopened after a refusal has both an open edit and a pending change, so both steps may
    // run.
    const ClientDataSet::State state = DataSet.state();
    if (state == ClientDataSet::State::Edit || state == ClientDataSet::State::Insert)
        DataSet.Cancel();
    // A row the server refused is still pending: it goes back as well.
    if (DataSet.Active() && DataSet.ChangeCount() > 0)
        DataSet.CancelUpdates();
}

} // namespace quendix
