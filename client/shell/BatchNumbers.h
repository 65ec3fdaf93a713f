#pragma once

#include <QString>

namespace quendix {

// The batch part of a barcode, cut at the positions of the session's batch
// settings (PUB_BatchFrom, PUB_BatchTo, PUB_BatchReverse).
bool IsBatchCutApplicable(const QString &Code);
// The code without its batch part; unchanged when the cut does not apply.
QString StripBatchNo(const QString &Code);
// The batch part; empty when the cut does not apply.
QString GetBatchNo(const QString &Code);

} // namespace quendix
