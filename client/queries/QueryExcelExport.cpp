/*
 * Writes dataset rows to an .xlsx file with libxlsxwriter: title in row 0, captions in row 1, data
 * from row 2 and the sums below. Formats and field positions are worked out per column beforehand
 * and then looked up by column index for each cell. Errors from the write calls pass through
 * check, which throws, and a guard object then closes the book and removes the partial file.
 */
#include "client/queries/QueryExcelExport.h"

#include "client/queries/QueryGridModel.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QFile>

#include <xlsxwriter.h>

namespace quendix {

namespace {

[[noreturn]] void fail(lxw_error Error, const QString &FileName)
{
    throw Exception(
        QStringLiteral("对不起，不能写入文件“%1”：%2").arg(FileName, QString::fromUtf8(lxw_strerror(Error))));
}

void check(lxw_error Error, const QString &FileName)
{
    if (Error != LXW_NO_ERROR)
        fail(Error, FileName);
}

// These kinds are written as numbers and added to the sums; of the others, DateTime becomes a
// workbook date and the rest text.
bool isNumber(FieldType Type)
{
    const StorageKind k = StorageKindOf(Type);
    return k == StorageKind::Int32 || k == StorageKind::Int64 || k == StorageKind::Float || k == StorageKind::Decimal;
}

} // namespace

// Decimals are dropped only if every place after the point is optional. For "0.##" the scan runs
// from 2 to the end at 4, and removing three characters leaves "0". In "0.0#" it stops at once on
// the 0, so the format stays.
QString WorkbookNumberFormat(const QString &DisplayFormat, bool WholeNumber)
{
    QString format = SplitDisplayFormat(DisplayFormat).format.trimmed();
    const qsizetype point = format.indexOf(u'.');
    if (WholeNumber && point >= 0) {
        qsizetype end = point + 1;
        while (end < format.size() && format.at(end) == u'#')
            ++end;
        if (end > point + 1 && (end == format.size() || format.at(end) == u';'))
            format.remove(point, end - point);
    }
    return format;
}

void WriteQueryWorkbook(const QString &FileName, const QString &Title, ClientDataSet &Rows,
                        const std::vector<QueryColumn> &Columns, const std::vector<int> &RowOrder)
{
    const QByteArray path = QFile::encodeName(FileName);
    lxw_workbook *book = workbook_new(path.constData());
    if (!book)
        throw Exception(QStringLiteral("对不起，不能建立文件“%1”").arg(FileName));
    // The book is freed by workbook_close, also when a write failed; the
    // file it then wrote lacks the rows after the failing one.
    struct Closer {
        lxw_workbook *book;
        const QString &fileName;
        bool closed = false;
        ~Closer()
        {
            if (!closed) {
                // Closing is what writes the file, so the removal has to come after it.
                workbook_close(book);
                QFile::remove(fileName);
            }
        }
    } closer{book, FileName};
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    if (!sheet)
        throw Exception(QStringLiteral("对不起，不能建立工作表"));
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm:ss");
    // Per column the format of fractions and that of whole numbers.
    std::vector<lxw_format *> formats;
    std::vector<lxw_format *> wholeFormats;
    for (const QueryColumn &c : Columns) {
        // Each pass adds one entry to its vector, a null pointer where the column has no format,
        // so both can be indexed by column number.
        for (const bool whole : {false, true}) {
            const QString f = WorkbookNumberFormat(c.DisplayFormat, whole);
            lxw_format *format = nullptr;
            if (!f.isEmpty()) {
                format = workbook_add_format(book);
                format_set_num_format(format, f.toUtf8().constData());
            }
            (whole ? wholeFormats : formats).push_back(format);
        }
    }
    // The choice depends on the value, not the field type: 12 equals itself rounded and takes the
    // whole format, 12.5 takes the other.
    const auto formatOf = [&](lxw_col_t Column, const Decimal &Value) {
        return Value == Value.roundTo(0) ? wholeFormats[Column] : formats[Column];
    };
    const QByteArray title = Title.toUtf8();
    check(worksheet_write_string(sheet, 0, 0, title.constData(), bold), FileName);
    for (lxw_col_t c = 0; c < Columns.size(); ++c) {
        const QByteArray caption = Columns[c].FieldCn.toUtf8();
        check(worksheet_write_string(sheet, 1, c, caption.constData(), bold), FileName);
        // The sheet's widths count characters, so a Width of 70 becomes 10. Zero keeps the
        // library's default.
        if (Columns[c].Width > 0)
            check(worksheet_set_column(sheet, c, c, Columns[c].Width / 7.0, nullptr), FileName);
    }
    std::vector<int> fields;
    // A column the dataset lacks gets a negative index; its caption is still written, but its
    // cells stay empty.
    for (const QueryColumn &c : Columns)
        fields.push_back(Rows.FieldIndex(c.FieldEn));
    lxw_row_t row = 2;
    std::vector<Decimal> sums(Columns.size());
    // The callback stores the first error and stops writing cells; check throws only after ReadRow
    // has returned.
    for (int r : RowOrder) {
        lxw_error error = LXW_NO_ERROR;
        Rows.ReadRow(r, [&] {
            for (lxw_col_t c = 0; c < Columns.size() && error == LXW_NO_ERROR; ++c) {
                if (fields[c] < 0)
                    continue;
                Field &f = Rows.Fields(fields[c]);
                if (f.IsNull())
                    continue;
                const FieldType type = Rows.FieldDefs().at(fields[c]).type;
                if (isNumber(type)) {
                    error = worksheet_write_number(sheet, row, c, f.AsFloat(), formatOf(c, f.AsDecimal()));
                    // Summed as Decimal, so binary rounding does not build up: 0.1 and 0.2 make
                    // exactly 0.3. NULL cells were skipped above and add nothing.
                    sums[c] = sums[c] + f.AsDecimal();
                } else if (StorageKindOf(type) == StorageKind::DateTime) {
                    // Workbook dates count days from the same 1899-12-30.
                    error = worksheet_write_number(sheet, row, c, f.AsDateTime(), dateFormat);
                } else {
                    const QByteArray text = f.AsString().toUtf8();
                    error = worksheet_write_string(sheet, row, c, text.constData(), nullptr);
                }
            }
        });
        check(error, FileName);
        ++row;
    }
    // row now stands just below the data: three rows fill 2 to 4 and the sums go to 5.
    for (lxw_col_t c = 0; c < Columns.size(); ++c) {
        if (Columns[c].Sum)
            check(worksheet_write_number(sheet, row, c, sums[c].toDouble(), formatOf(c, sums[c])), FileName);
    }
    // Set before the call because workbook_close frees the book even when it reports an error;
    // check would then throw, and the destructor must not close it a second time.
    closer.closed = true;
    check(workbook_close(book), FileName);
}

} // namespace quendix
