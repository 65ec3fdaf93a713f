#pragma once

#include "client/queries/QueryDefinition.h"

#include <QString>

#include <vector>

namespace quendix {

class ClientDataSet;

// Writes rows of a query view as an .xlsx workbook: the title, one column
// per given column with its caption, numbers as numbers in the column's
// format, and a sum row under the summed columns. Rows are dataset rows in
// view order. Fails with the library's message when the file cannot be
// written.
void WriteQueryWorkbook(const QString &FileName, const QString &Title, ClientDataSet &Rows,
                        const std::vector<QueryColumn> &Columns, const std::vector<int> &RowOrder);

// The workbook number format of a display format ("#,##0.00" stays,
// "0.##" -> "0.##"); empty for none. For a whole number the optional
// decimals go ("0.##" -> "0"): a spreadsheet would show "10." for them.
QString WorkbookNumberFormat(const QString &DisplayFormat, bool WholeNumber = false);

} // namespace quendix
