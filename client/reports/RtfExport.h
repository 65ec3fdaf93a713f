#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

namespace quendix {

// Writes the prepared pages as an RTF document: one section per page of
// the page's size, every text, picture and line in a frame at its place
// on the page, with its font, alignment, borders and fill.
void ExportRtf(const PreparedReport &Report, const QString &FileName, const QString &Title = QString());

} // namespace quendix
