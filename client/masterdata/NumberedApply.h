#pragma once

#include <QString>

#include <functional>

namespace quendix {

class ClientDataSet;

// Sends DataSet's changes to Table (APPLY_UPDATES) in one transaction. When
// the current row is a new one and Next is set, Field first takes the number
// Next reads, inside that transaction, so the number and the row go
// together; a duplicate key (another client took the number meanwhile) is
// tried once more with a fresh number.
void ApplyWithNextNumber(ClientDataSet &DataSet, const QString &Table, const QString &Field,
                         const std::function<int()> &Next);

} // namespace quendix
