#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

class QPainter;

namespace quendix {

// Paints one prepared page with Painter's origin at the page's corner;
// Scale is device pixels per millimetre.
void PaintPreparedPage(QPainter &Painter, const PreparedPage &Page, double Scale);

// Export filters. Each throws quendix::Exception naming the file on failure.
// Pages: 0-based page numbers; empty means every page.
void ExportPdf(const PreparedReport &Report, const QString &FileName, const QString &Title = QString());
// One image per page: FileName, or for more pages Base_<n>.<ext>; the
// format follows the extension (png, jpg). Returns the files written.
QStringList ExportImages(const PreparedReport &Report, const QString &FileName, int Dpi = 150);
void ExportHtml(const PreparedReport &Report, const QString &FileName, const QString &Title = QString());
// The texts as rows of cells: items of one page at the same height form a
// row, ordered from left to right.
void ExportCsv(const PreparedReport &Report, const QString &FileName);

// The export filters the preview offers, in its list's order.
struct ExportFilter {
    QString description;
    QString fileFilter; // Qt form
    QString extension;
};
const std::vector<ExportFilter> &ExportFilters();
// Runs the filter of that index.
void RunExportFilter(int Index, const PreparedReport &Report, const QString &FileName, const QString &Title);

} // namespace quendix
