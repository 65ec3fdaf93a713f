#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

#include <vector>

namespace quendix {

// The prepared pages as one sheet, the pages one below the other: the
// texts' left and right edges (over all pages) make the columns and their
// tops (per page) the rows, so each text lands in the cell at its place,
// spanning the columns up to the next text of its row. The spreadsheet
// exports write this.
struct SheetCell {
    const PreparedItem *item = nullptr;
    int first = 0, last = 0; // columns, 0-based, both included
};

struct SheetRow {
    double height = 0; // millimetres
    bool pageStart = false; // the first row of a page after the first
    std::vector<SheetCell> cells; // left to right
};

struct SheetLayout {
    std::vector<double> columns; // widths in millimetres
    std::vector<SheetRow> rows;
};

SheetLayout LayOutSheet(const PreparedReport &Report);

// Refuses a sheet the readers of a format would cut: more rows or columns
// than their sheet holds, or a text longer than a cell holds (32,767
// characters in every spreadsheet program), naming the format.
void CheckSheetFits(const SheetLayout &Layout, long MaxRows, long MaxColumns, const QString &Format);

// Names a text's look (font, alignment, frame, fill, display format,
// wrapping): texts with equal keys share one cell style.
QString CellStyleKey(const PreparedItem &Item);

// A text's alignment, as a spreadsheet names it: one of the three names
// for left (top), centred and right (bottom).
QString HorizontalName(const PreparedItem &Item, const char *Left, const char *Centre, const char *Right);
QString VerticalName(const PreparedItem &Item, const char *Top, const char *Middle, const char *Bottom);
// Whether the cell wraps its text: a text wrapped or of several lines.
bool CellWraps(const PreparedItem &Item);

// Digits after the point and grouping of a numeric display format
// ("#,##0.00", "￥#.####"), with the literal texts before and after it.
struct NumberPattern {
    QString prefix, suffix;
    int decimals = 0;
    bool grouping = false;
    bool valid = false;
};
NumberPattern NumberPatternOf(const QString &DisplayFormat);

} // namespace quendix
