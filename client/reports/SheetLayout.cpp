/*
 * Turns the free positions of a report's texts into a grid for spreadsheet export. LayOutSheet
 * makes columns from the edges of all texts and rows from TextRowsOf; its cells point into the
 * report, which must outlive the layout. CheckSheetFits measures the result against a format's
 * limits. The remaining functions translate an item's style, alignment and number format for the
 * code that writes the sheets.
 */
#include "client/reports/SheetLayout.h"

#include "client/reports/ReportRender.h"
#include "foundation/Exception.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quendix {

namespace {

long tenths(double mm)
{
    return std::lround(mm * 10);
}

} // namespace

// Every left and right edge on any page, rounded to a tenth of a millimetre, bounds a column, so
// all pages share one set of columns. Edges at 10, 30 and 50 mm make two columns of 20 mm, and a
// text from 10 to 50 mm covers both.
SheetLayout LayOutSheet(const PreparedReport &Report)
{
    std::set<long> edges;
    for (const PreparedPage &pg : Report.pages) {
        for (const PreparedItem &item : pg.items) {
            if (item.kind == PreparedItem::Kind::Text) {
                edges.insert(tenths(item.rect.left()));
                edges.insert(tenths(item.rect.right()));
            }
        }
    }
    const std::vector<long> at(edges.begin(), edges.end());
    const auto columnOf = [&](double mm) {
        // Finds the edge exactly, because each one was stored with the same rounding.
        return static_cast<int>(std::lower_bound(at.begin(), at.end(), tenths(mm)) - at.begin());
    };
    SheetLayout out;
    for (size_t c = 0; c + 1 < at.size(); ++c)
        out.columns.push_back((at[c + 1] - at[c]) / 10.0);

    for (size_t page = 0; page < Report.pages.size(); ++page) {
        const auto rows = TextRowsOf(Report.pages[page]);
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto &items = rows[r];
            SheetRow row;
            // Marks where a new page begins, except on the first one. A page without texts has no
            // rows and so leaves no mark.
            row.pageStart = page > 0 && r == 0;
            for (const PreparedItem *i : items)
                row.height = std::max(row.height, i->rect.height());
            // A row reaches down to the top of the next one, so gaps between texts are kept. The
            // last row of a page has no next one and takes the height of its tallest text.
            if (r + 1 < rows.size())
                row.height = rows[r + 1].front()->rect.top() - items.front()->rect.top();
            for (size_t k = 0; k < items.size(); ++k) {
                const PreparedItem &item = *items[k];
                const int first = columnOf(item.rect.left());
                int last = columnOf(item.rect.right());
                // The right edge is the start of the column after the text, hence one less. A text
                // too narrow to span a column keeps its first one.
                last = last > first ? last - 1 : first;
                if (k + 1 < items.size()) {
                    const int next = columnOf(items[k + 1]->rect.left());
                    if (next <= first)
                        continue; // two texts in one place: the later one stands
                    // A text that reaches into its right neighbour is cut off before it, so the
                    // cells of a row never overlap.
                    last = std::min(last, next - 1);
                }
                row.cells.push_back(SheetCell{&item, first, last});
            }
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

void CheckSheetFits(const SheetLayout &Layout, long MaxRows, long MaxColumns, const QString &Format)
{
    if (static_cast<long>(Layout.columns.size()) > MaxColumns)
        throw Exception(QStringLiteral("报表的列太多，不能输出到%1").arg(Format));
    if (static_cast<long>(Layout.rows.size()) > MaxRows)
        throw Exception(QStringLiteral("报表的行太多，不能输出到%1").arg(Format));
    constexpr qsizetype MaxText = 32767;
    for (const SheetRow &row : Layout.rows) {
        for (const SheetCell &cell : row.cells) {
            const PreparedItem &item = *cell.item;
            // Only items without a numeric value are held to the text limit.
            if (!item.value.isNumeric() && item.text.size() > MaxText)
                throw Exception(QStringLiteral("报表的文字“%1…”太长，不能输出到%2：一个单元格最多%3个字符")
                                    .arg(item.text.left(20), Format)
                                    .arg(MaxText));
        }
    }
}

// Items with equal keys can share one cell style. An attribute that is to tell styles apart has to
// be in the key, and the bars keep neighbouring values from running together. An invalid fill
// gives an empty part, since its name() would read like black.
QString CellStyleKey(const PreparedItem &Item)
{
    return QStringLiteral("%1|%2|%3%4%5|%6|%7%8%9%10|%11|%12|%13|%14|%15")
        .arg(Item.font.family)
        .arg(Item.font.size)
        .arg(int(Item.font.bold))
        .arg(int(Item.font.italic))
        .arg(int(Item.font.underline))
        .arg(int(Item.align))
        .arg(int(Item.frame.left))
        .arg(int(Item.frame.top))
        .arg(int(Item.frame.right))
        .arg(int(Item.frame.bottom))
        .arg(Item.frame.color.name())
        .arg(Item.fill.isValid() ? Item.fill.name() : QString())
        .arg(Item.displayFormat)
        .arg(int(CellWraps(Item)))
        .arg(Item.frame.width);
}

// The caller passes its format's own words; whatever is neither right nor centred counts as left.
QString HorizontalName(const PreparedItem &Item, const char *Left, const char *Centre, const char *Right)
{
    return QString::fromLatin1(Item.align & Qt::AlignRight ? Right : Item.align & Qt::AlignHCenter ? Centre : Left);
}

// Middle is the fallback when neither top nor bottom is set.
QString VerticalName(const PreparedItem &Item, const char *Top, const char *Middle, const char *Bottom)
{
    return QString::fromLatin1(Item.align & Qt::AlignTop ? Top : Item.align & Qt::AlignBottom ? Bottom : Middle);
}

// A text with line breaks needs a wrapping cell even if the item itself doesn't wrap.
bool CellWraps(const PreparedItem &Item)
{
    return Item.wordWrap || Item.text.contains(u'\n');
}

// Splits a display format into prefix, digits and suffix. For "¥#,##0.00元" the digits run from
// index 1 to 8: the prefix is "¥", the suffix "元", thousands are grouped and there are 2 decimals.
NumberPattern NumberPatternOf(const QString &DisplayFormat)
{
    NumberPattern p;
    // The first section only: the positive numbers'.
    const QString f = DisplayFormat.section(u';', 0, 0);
    qsizetype start = -1, end = -1;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        // A comma or point counts only after the first digit sign, so the point in "No. 0" stays
        // in the prefix.
        if (c == u'#' || c == u'0' || ((c == u',' || c == u'.') && start >= 0)) {
            if (start < 0)
                start = i;
            end = i + 1;
        }
    }
    // Without a # or 0 there is no number to format, and the pattern goes back with its defaults.
    if (start < 0)
        return p;
    const QString number = f.mid(start, end - start);
    p.prefix = f.left(start);
    p.suffix = f.mid(end);
    p.grouping = number.contains(u',');
    const qsizetype point = number.indexOf(u'.');
    p.decimals = point < 0 ? 0 : static_cast<int>(number.size() - point - 1);
    p.valid = true;
    return p;
}

} // namespace quendix
