#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

namespace quendix {

// An OpenDocument spreadsheet (.ods): one table laid out as the .xlsx
// export lays it out, numbers as numbers with their display format's
// decimals, grouping and texts, a page break before each page.
void ExportOds(const PreparedReport &Report, const QString &FileName);

// An OpenDocument text (.odt): one table per page, each after the first
// starting a new page, on the sheet's columns, holding the page's texts at
// their places with their fonts, alignment and fill.
void ExportOdt(const PreparedReport &Report, const QString &FileName);

} // namespace quendix
