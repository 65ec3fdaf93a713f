#pragma once

#include "client/reports/ReportEngine.h"

#include <QPageLayout>
#include <QPageSize>
#include <QString>

class QPainter;

namespace quendix {

// Paints one prepared page with Painter's origin at the page's corner;
// Scale is device pixels per millimetre of the paper.
void PaintPreparedPage(QPainter &Painter, const PreparedPage &Page, double Scale);

// The height in millimetres a text item's lines take in its width, as the
// pages paint it (wrapped when it wraps, a line per line break).
double TextHeightOf(const PreparedItem &Item);
// The width in millimetres of a text item's widest line, as painted.
double TextWidthOf(const PreparedItem &Item);
// Whether the widest line of a text item fits its width.
bool TextFitsAcross(const PreparedItem &Item);
// The lines of a text item as painted in its width: a line per line break,
// and where it wraps, the lines its words wrap to.
QStringList TextLinesOf(const PreparedItem &Item);

// The paper of a prepared page for a printer or a PDF: its size upright,
// turned when the format's page is landscape, without margins (the page's
// own margins are inside what is painted).
QPageLayout PageLayoutOf(const PreparedPage &Page, QPageSize::SizeMatchPolicy Match);

// Export filters. Each throws quendix::Exception naming the file on failure.
// Pages: 0-based page numbers; empty means every page.
void ExportPdf(const PreparedReport &Report, const QString &FileName, const QString &Title = QString());
// Gives the text of the PDF file FileName, written from Report's pages,
// the characters past U+FFFF that Qt's writer leaves out of it.
void AddSupplementaryTextOf(const PreparedReport &Report, const QString &FileName);
// One image per page: FileName, or for more pages Base_<n>.<ext>; the
// format follows the extension (png, jpg, bmp, tif, gif). Returns the files
// written.
QStringList ExportImages(const PreparedReport &Report, const QString &FileName, int Dpi = 150);
void ExportHtml(const PreparedReport &Report, const QString &FileName, const QString &Title = QString());
// The text items of a page as rows: items at the same height form a row,
// ordered from left to right; rows from the top.
std::vector<std::vector<const PreparedItem *>> TextRowsOf(const PreparedPage &Page);
// The texts as rows of cells: items of one page at the same height form a
// row, ordered from left to right.
void ExportCsv(const PreparedReport &Report, const QString &FileName);

} // namespace quendix
