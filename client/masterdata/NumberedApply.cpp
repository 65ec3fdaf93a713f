/*
 * Sends a dataset's changes in one transaction, giving a new row its number first, and rolls back
 * on failure before trying again or throwing.
 */
#include "client/masterdata/NumberedApply.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "foundation/ClientDataSet.h"
#include "foundation/EngineError.h"

namespace quendix {

void ApplyWithNextNumber(ClientDataSet &DataSet, const QString &Table, const QString &Field,
                         const std::function<int()> &Next)
{
    // Decided once before the loop, while the row still has its status from before the numbering
    // edit.
    const bool numbering = Next && DataSet.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
    for (int attempt = 0;; ++attempt) {
        START_TRANSACTION();
        try {
            if (numbering) {
                const int number = Next();
                DataSet.Edit();
                DataSet.FieldByName(Field).SetAsInteger(number);
                DataSet.Post();
            }
            APPLY_UPDATES(Table, {&DataSet});
            COMMIT_TRANSACTION();
            return;
        } catch (const QOV_SERVEREngineError &) {
            ROLLBACK_TRANSACTION();
            // With numbering, attempt 0 falls through to a second round on any
            // QOV_SERVEREngineError; attempt 1 throws, as does a row that needs no number.
            if (!numbering || attempt > 0)
                throw;
        } catch (const Exception &) {
            ROLLBACK_TRANSACTION();
            throw;
        }
    }
}

} // namespace quendix
