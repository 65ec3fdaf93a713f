#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

namespace quendix {

// Writes the prepared pages as an XML spreadsheet (the XML workbook older
// spreadsheet programs read): one worksheet laid out as the .xlsx export
// lays it out, with its cell styles, numbers as numbers in their display
// format and a row break before each page.
void ExportSpreadsheetXml(const PreparedReport &Report, const QString &FileName);

} // namespace quendix
