/*
 * Turns the grid LayOutSheet makes of a prepared report into a one-sheet Excel workbook with
 * libxlsxwriter. ExportXlsx checks the size of the grid, opens a Workbook, sets the column widths,
 * then writes row by row, asking CellFormats for the format of each item. The library collects
 * this in memory and writes the file when the workbook is closed, so close() has to come last. An
 * exception before that leaves closing and removing the file to the destructor.
 */
#include "client/reports/XlsxExport.h"

#include "client/reports/SheetLayout.h"
#include "foundation/Exception.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace quendix {

namespace {

constexpr long MaxRows = 1048576;
constexpr long MaxColumns = 16384;

// Excel's column width is in characters of the default font: 7 pixels
// each plus 5, below one character 12 pixels a unit (96 dpi).
double columnWidth(double mm)
{
    // 25.4 mm is 96 pixels, a width of (96 - 5) / 7 = 13. Both formulas give 1 at 12 pixels, so
    // widths don't jump there.
    const double px = mm * 96.0 / 25.4;
    return px < 12 ? px / 12 : (px - 5) / 7;
}

lxw_color_t rgbOf(const QColor &c)
{
    // The library takes colours as 0xRRGGBB, so the alpha byte is masked off: opaque red
    // 0xFFFF0000 becomes 0xFF0000.
    return static_cast<lxw_color_t>(c.rgb() & 0xFFFFFF);
}

// Owns the library's workbook. It can't be copied, as two owners would close the same book twice.
class Workbook
{
public:
    explicit Workbook(const QString &FileName)
        : m_fileName(FileName)
        , m_path(QFile::encodeName(FileName))
    {
        m_book = workbook_new(m_path.constData());
        if (!m_book)
            throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    }
    ~Workbook()
    {
        // Still set only when close() was not reached. workbook_close frees the book but also
        // writes the file, so the unfinished file is removed after it, not before.
        if (m_book) {
            workbook_close(m_book);
            QFile::remove(m_fileName);
        }
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    lxw_workbook *book() const { return m_book; }
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            throw Exception(
                QStringLiteral("不能写入文件“%1”：%2").arg(m_fileName, QString::fromUtf8(lxw_strerror(error))));
    }
    void close()
    {
        // The pointer is cleared first because workbook_close frees the book even when it fails;
        // the destructor must not close it again when check throws.
        lxw_workbook *book = std::exchange(m_book, nullptr);
        const lxw_error error = workbook_close(book);
        if (error != LXW_NO_ERROR)
            QFile::remove(m_fileName);
        check(error);
    }

private:
    QString m_fileName;
    QByteArray m_path;
    lxw_workbook *m_book = nullptr;
};

// One cell format per distinct look of the items.
class CellFormats
{
public:
    explicit CellFormats(lxw_workbook *Book)
        : m_book(Book)
    {
    }

    lxw_format *of(const PreparedItem &item)
    {
        // Everything set on the format below has to be part of this key, or two items that differ
        // only there would share the format made for the first.
        const QString key = CellStyleKey(item);
        const auto found = m_formats.find(key);
        if (found != m_formats.end())
            return found->second;
        // The format belongs to the workbook, which frees it on closing, so the map keeps plain
        // pointers.
        lxw_format *f = workbook_add_format(m_book);
        if (!f)
            throw Exception(QStringLiteral("不能生成Excel文件：内存不足"));
        format_set_font_name(f, item.font.family.toUtf8().constData());
        format_set_font_size(f, item.font.size);
        if (item.font.bold)
            format_set_bold(f);
        if (item.font.italic)
            format_set_italic(f);
        if (item.font.underline)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        // Right is tested before centre, and left is what remains. The library keeps horizontal
        // and vertical alignment apart, so the second call does not undo this one.
        format_set_align(f,
                         item.align & Qt::AlignRight         ? LXW_ALIGN_RIGHT
                             : item.align & Qt::AlignHCenter ? LXW_ALIGN_CENTER
                                                             : LXW_ALIGN_LEFT);
        format_set_align(f,
                         item.align & Qt::AlignTop          ? LXW_ALIGN_VERTICAL_TOP
                             : item.align & Qt::AlignBottom ? LXW_ALIGN_VERTICAL_BOTTOM
                                                            : LXW_ALIGN_VERTICAL_CENTER);
        if (CellWraps(item))
            format_set_text_wrap(f);
        const uint8_t border = item.frame.width >= 0.5 ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN;
        const lxw_color_t color = rgbOf(item.frame.color);
        if (item.frame.left) {
            format_set_left(f, border);
            format_set_left_color(f, color);
        }
        if (item.frame.top) {
            format_set_top(f, border);
            format_set_top_color(f, color);
        }
        if (item.frame.right) {
            format_set_right(f, border);
            format_set_right_color(f, color);
        }
        if (item.frame.bottom) {
            format_set_bottom(f, border);
            format_set_bottom_color(f, color);
        }
        if (item.fill.isValid()) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, rgbOf(item.fill));
        }
        if (!item.displayFormat.isEmpty())
            format_set_num_format(f, item.displayFormat.toUtf8().constData());
        m_formats.emplace(key, f);
        return f;
    }

private:
    lxw_workbook *m_book;
    std::map<QString, lxw_format *> m_formats;
};

} // namespace

void ExportXlsx(const PreparedReport &Report, const QString &FileName)
{
    const SheetLayout layout = LayOutSheet(Report);
    // Both limits are checked before the workbook exists, so a report that is too large leaves no
    // file behind.
    if (static_cast<long>(layout.columns.size()) >= MaxColumns)
        throw Exception(QStringLiteral("报表的列太多，不能输出到Excel文件"));
    if (static_cast<long>(layout.rows.size()) > MaxRows)
        throw Exception(QStringLiteral("报表的行太多，不能输出到Excel文件"));

    Workbook book(FileName);
    lxw_worksheet *sheet = workbook_add_worksheet(book.book(), "报表");
    if (!sheet)
        throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    CellFormats formats(book.book());
    for (size_t c = 0; c < layout.columns.size(); ++c)
        book.check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                        columnWidth(layout.columns[c]), nullptr));

    std::vector<lxw_row_t> breaks;
    for (size_t r = 0; r < layout.rows.size(); ++r) {
        const SheetRow &row = layout.rows[r];
        const auto rowIndex = static_cast<lxw_row_t>(r);
        // The library takes at most 1023 breaks; page starts beyond that get no break, but their
        // rows are still written.
        if (row.pageStart && breaks.size() < 1023)
            breaks.push_back(rowIndex);
        // Row heights are in points, 72 to the inch: 25.4 mm gives 72.
        book.check(worksheet_set_row(sheet, rowIndex, row.height * 72.0 / 25.4, nullptr));
        for (const SheetCell &cell : row.cells) {
            const PreparedItem &item = *cell.item;
            const auto first = static_cast<lxw_col_t>(cell.first), last = static_cast<lxw_col_t>(cell.last);
            lxw_format *format = formats.of(item);
            // Merging writes an empty first cell and formats the whole range, so the value has to
            // be written after it.
            if (last > first)
                book.check(worksheet_merge_range(sheet, rowIndex, first, rowIndex, last, "", format));
            // A numeric value goes in as a number whatever its text is; the number format of the
            // cell then gives its look. An empty single cell is written as a blank so that its
            // borders and fill show, while a merged one already has them.
            if (item.value.isNumeric())
                book.check(worksheet_write_number(sheet, rowIndex, first, item.value.toDouble(), format));
            else if (!item.text.isEmpty())
                book.check(worksheet_write_string(sheet, rowIndex, first, item.text.toUtf8().constData(), format));
            else if (last == first)
                book.check(worksheet_write_blank(sheet, rowIndex, first, format));
        }
    }
    if (!breaks.empty()) {
        // The library reads the array up to a 0.
        breaks.push_back(0);
        book.check(worksheet_set_h_pagebreaks(sheet, breaks.data()));
    }
    // Reports a failed write as an exception, which the destructor could not do.
    book.close();
}

} // namespace quendix
