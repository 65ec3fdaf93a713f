#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

namespace quendix {

// Writes the texts of the prepared pages into one worksheet of an .xlsx
// workbook, the pages one below the other with a page break before each.
// The items' left and right edges (over all pages) make the columns and
// their tops (per page) the rows, so each text lands in the cell at its
// place, merged over the columns it spans, with its font, alignment,
// borders and fill; a numeric text is written as a number in its display
// format.
void ExportXlsx(const PreparedReport &Report, const QString &FileName);

} // namespace quendix
