#include "client/reports/OpenDocumentExport.h"

#include "client/reports/SheetLayout.h"
#include "foundation/Exception.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>
#include <QXmlStreamWriter>

#include <zip.h>

#include <deque>

namespace quendix {

namespace {

const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
const QString kOdsType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");

QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// The package: the media type first and stored, as readers look for it.
class ZipPackage
{
public:
    explicit ZipPackage(const QString &FileName)
        : m_fileName(FileName)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(FileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!m_zip) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString reason = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            fail(reason);
        }
    }
    ~ZipPackage()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    void add(const char *Name, QByteArray Data, bool Stored = false)
    {
        // libzip reads the buffer at close.
        const QByteArray &kept = m_data.emplace_back(std::move(Data));
        zip_source_t *source = zip_source_buffer(m_zip, kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
        if (!source)
            fail(QString::fromUtf8(zip_strerror(m_zip)));
        const zip_int64_t index = zip_file_add(m_zip, Name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(QString::fromUtf8(zip_strerror(m_zip)));
        }
        if (zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0)
            != 0)
            fail(QString::fromUtf8(zip_strerror(m_zip)));
    }
    void close()
    {
        if (zip_close(m_zip) != 0)
            fail(QString::fromUtf8(zip_strerror(m_zip)));
        m_zip = nullptr;
    }

private:
    [[noreturn]] void fail(const QString &Reason) const
    {
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(m_fileName, Reason));
    }
    QString m_fileName;
    zip_t *m_zip = nullptr;
    std::deque<QByteArray> m_data;
};

QByteArray manifest(const QString &MediaType)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    x.writeNamespace(kManifest, QStringLiteral("manifest"));
    x.writeStartElement(kManifest, QStringLiteral("manifest"));
    x.writeAttribute(kManifest, QStringLiteral("version"), QStringLiteral("1.2"));
    const std::pair<QString, QString> entries[] = {{QStringLiteral("/"), MediaType},
                                                   {QStringLiteral("content.xml"), QStringLiteral("text/xml")}};
    for (const auto &[path, type] : entries) {
        x.writeEmptyElement(kManifest, QStringLiteral("file-entry"));
        x.writeAttribute(kManifest, QStringLiteral("full-path"), path);
        if (path == u'/')
            x.writeAttribute(kManifest, QStringLiteral("version"), QStringLiteral("1.2"));
        x.writeAttribute(kManifest, QStringLiteral("media-type"), type);
    }
    x.writeEndElement();
    x.writeEndDocument();
    return out;
}

// The automatic styles of the sheet: one per column width, row height and
// look of a text, named as they are first met.
class SheetStyles
{
public:
    QString column(double Width) { return name(QStringLiteral("co"), QStringLiteral("c") + mm(Width), m_columns); }
    QString row(const SheetRow &Row)
    {
        return name(QStringLiteral("ro"), mm(Row.height) + (Row.pageStart ? u'p' : u'-'), m_rows);
    }
    QString cell(const PreparedItem &Item) { return name(QStringLiteral("ce"), CellStyleKey(Item), m_cells); }

    void write(QXmlStreamWriter &x, const SheetLayout &Layout)
    {
        QSet<QString> done;
        const auto once = [&done](const QString &n) {
            if (done.contains(n))
                return false;
            done.insert(n);
            return true;
        };
        for (double w : Layout.columns) {
            const QString n = column(w);
            if (!once(n))
                continue;
            startStyle(x, n, QStringLiteral("table-column"));
            x.writeEmptyElement(kStyle, QStringLiteral("table-column-properties"));
            x.writeAttribute(kStyle, QStringLiteral("column-width"), mm(w));
            x.writeEndElement();
        }
        for (const SheetRow &r : Layout.rows) {
            const QString n = row(r);
            if (once(n)) {
                startStyle(x, n, QStringLiteral("table-row"));
                x.writeEmptyElement(kStyle, QStringLiteral("table-row-properties"));
                x.writeAttribute(kStyle, QStringLiteral("row-height"), mm(r.height));
                if (r.pageStart)
                    x.writeAttribute(kFo, QStringLiteral("break-before"), QStringLiteral("page"));
                x.writeEndElement();
            }
            for (const SheetCell &c : r.cells) {
                if (once(cell(*c.item)))
                    writeCellStyle(x, cell(*c.item), *c.item);
            }
        }
    }

private:
    static QString name(const QString &prefix, const QString &key, QHash<QString, QString> &names)
    {
        auto it = names.find(key);
        if (it == names.end())
            it = names.insert(key, prefix + QString::number(names.size() + 1));
        return *it;
    }
    static void startStyle(QXmlStreamWriter &x, const QString &name, const QString &family)
    {
        x.writeStartElement(kStyle, QStringLiteral("style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), name);
        x.writeAttribute(kStyle, QStringLiteral("family"), family);
    }
    static void writeCellStyle(QXmlStreamWriter &x, const QString &name, const PreparedItem &item)
    {
        const NumberPattern number = NumberPatternOf(item.displayFormat);
        const bool numeric = item.value.isNumeric() && number.valid;
        if (numeric) {
            x.writeStartElement(kNumber, QStringLiteral("number-style"));
            x.writeAttribute(kStyle, QStringLiteral("name"), name + QStringLiteral("N"));
            if (!number.prefix.isEmpty())
                x.writeTextElement(kNumber, QStringLiteral("text"), number.prefix);
            x.writeEmptyElement(kNumber, QStringLiteral("number"));
            x.writeAttribute(kNumber, QStringLiteral("decimal-places"), QString::number(number.decimals));
            x.writeAttribute(kNumber, QStringLiteral("min-integer-digits"), QStringLiteral("1"));
            if (number.grouping)
                x.writeAttribute(kNumber, QStringLiteral("grouping"), QStringLiteral("true"));
            if (!number.suffix.isEmpty())
                x.writeTextElement(kNumber, QStringLiteral("text"), number.suffix);
            x.writeEndElement();
        }
        startStyle(x, name, QStringLiteral("table-cell"));
        if (numeric)
            x.writeAttribute(kStyle, QStringLiteral("data-style-name"), name + QStringLiteral("N"));
        x.writeEmptyElement(kStyle, QStringLiteral("table-cell-properties"));
        x.writeAttribute(kStyle, QStringLiteral("vertical-align"), VerticalName(item, "top", "middle", "bottom"));
        if (CellWraps(item))
            x.writeAttribute(kFo, QStringLiteral("wrap-option"), QStringLiteral("wrap"));
        if (item.fill.isValid())
            x.writeAttribute(kFo, QStringLiteral("background-color"), item.fill.name());
        const QString line =
            QString::number(item.frame.width, 'f', 2) + QStringLiteral("mm solid ") + item.frame.color.name();
        const std::pair<bool, const char *> sides[] = {{item.frame.left, "border-left"},
                                                       {item.frame.top, "border-top"},
                                                       {item.frame.right, "border-right"},
                                                       {item.frame.bottom, "border-bottom"}};
        for (const auto &[on, side] : sides) {
            if (on)
                x.writeAttribute(kFo, QString::fromLatin1(side), line);
        }
        x.writeEmptyElement(kStyle, QStringLiteral("paragraph-properties"));
        x.writeAttribute(kFo, QStringLiteral("text-align"), HorizontalName(item, "start", "center", "end"));
        x.writeEmptyElement(kStyle, QStringLiteral("text-properties"));
        x.writeAttribute(kFo, QStringLiteral("font-family"), item.font.family);
        x.writeAttribute(kFo, QStringLiteral("font-size"), QString::number(item.font.size) + QStringLiteral("pt"));
        if (item.font.bold)
            x.writeAttribute(kFo, QStringLiteral("font-weight"), QStringLiteral("bold"));
        if (item.font.italic)
            x.writeAttribute(kFo, QStringLiteral("font-style"), QStringLiteral("italic"));
        if (item.font.underline)
            x.writeAttribute(kStyle, QStringLiteral("text-underline-style"), QStringLiteral("solid"));
        x.writeEndElement();
    }

    QHash<QString, QString> m_columns, m_rows, m_cells;
};

void writeEmptyCells(QXmlStreamWriter &x, int Count)
{
    if (Count <= 0)
        return;
    x.writeEmptyElement(kTable, QStringLiteral("table-cell"));
    if (Count > 1)
        x.writeAttribute(kTable, QStringLiteral("number-columns-repeated"), QString::number(Count));
}

QByteArray sheetContent(const SheetLayout &Layout)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    for (const auto &[ns, prefix] : {std::pair{kOffice, "office"}, std::pair{kStyle, "style"}, std::pair{kText, "text"},
                                     std::pair{kTable, "table"}, std::pair{kFo, "fo"}, std::pair{kNumber, "number"}})
        x.writeNamespace(ns, QString::fromLatin1(prefix));
    x.writeStartElement(kOffice, QStringLiteral("document-content"));
    x.writeAttribute(kOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    SheetStyles styles;
    x.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
    styles.write(x, Layout);
    x.writeEndElement();
    x.writeStartElement(kOffice, QStringLiteral("body"));
    x.writeStartElement(kOffice, QStringLiteral("spreadsheet"));
    x.writeStartElement(kTable, QStringLiteral("table"));
    x.writeAttribute(kTable, QStringLiteral("name"), QStringLiteral("报表"));
    for (double w : Layout.columns) {
        x.writeEmptyElement(kTable, QStringLiteral("table-column"));
        x.writeAttribute(kTable, QStringLiteral("style-name"), styles.column(w));
    }
    if (Layout.columns.empty())
        x.writeEmptyElement(kTable, QStringLiteral("table-column"));
    for (const SheetRow &row : Layout.rows) {
        x.writeStartElement(kTable, QStringLiteral("table-row"));
        x.writeAttribute(kTable, QStringLiteral("style-name"), styles.row(row));
        int at = 0;
        for (const SheetCell &c : row.cells) {
            writeEmptyCells(x, c.first - at);
            const PreparedItem &item = *c.item;
            x.writeStartElement(kTable, QStringLiteral("table-cell"));
            x.writeAttribute(kTable, QStringLiteral("style-name"), styles.cell(item));
            if (c.last > c.first)
                x.writeAttribute(kTable, QStringLiteral("number-columns-spanned"),
                                 QString::number(c.last - c.first + 1));
            if (item.value.isNumeric()) {
                x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("float"));
                x.writeAttribute(kOffice, QStringLiteral("value"), QString::number(item.value.toDouble(), 'g', 15));
            } else if (!item.text.isEmpty()) {
                x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
            }
            for (const QString &line : item.text.split(u'\n')) {
                if (!item.text.isEmpty())
                    x.writeTextElement(kText, QStringLiteral("p"), line);
            }
            x.writeEndElement();
            for (int covered = c.first + 1; covered <= c.last; ++covered)
                x.writeEmptyElement(kTable, QStringLiteral("covered-table-cell"));
            at = c.last + 1;
        }
        if (row.cells.empty())
            writeEmptyCells(x, 1);
        x.writeEndElement();
    }
    if (Layout.rows.empty()) {
        x.writeStartElement(kTable, QStringLiteral("table-row"));
        writeEmptyCells(x, 1);
        x.writeEndElement();
    }
    x.writeEndElement(); // table
    x.writeEndElement(); // spreadsheet
    x.writeEndElement(); // body
    x.writeEndElement(); // document-content
    x.writeEndDocument();
    return out;
}

} // namespace

void ExportOds(const PreparedReport &Report, const QString &FileName)
{
    const SheetLayout layout = LayOutSheet(Report);
    CheckSheetFits(layout, 1048576, 16384, QStringLiteral("OpenDocument电子表格"));
    ZipPackage package(FileName);
    package.add("mimetype", kOdsType.toLatin1(), true);
    package.add("content.xml", sheetContent(layout));
    package.add("META-INF/manifest.xml", manifest(kOdsType));
    package.close();
}

void ExportOdt(const PreparedReport &Report, const QString &FileName)
{
    const SheetLayout layout = LayOutSheet(Report);
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QList<QTextLength> widths;
    for (double w : layout.columns)
        widths.append(QTextLength(QTextLength::FixedLength, w * 72.0 / 25.4));
    // The rows of each page, from the sheet's page starts.
    std::vector<std::pair<size_t, size_t>> pages;
    for (size_t r = 0; r < layout.rows.size(); ++r) {
        if (r == 0 || layout.rows[r].pageStart)
            pages.emplace_back(r, r);
        pages.back().second = r + 1;
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto [from, to] = pages[p];
        QTextTableFormat format;
        format.setColumnWidthConstraints(widths);
        format.setBorder(0);
        format.setCellPadding(0);
        format.setCellSpacing(0);
        if (p > 0)
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextTable *table =
            cursor.insertTable(static_cast<int>(to - from), std::max(1, static_cast<int>(widths.size())), format);
        for (size_t r = from; r < to; ++r) {
            for (const SheetCell &c : layout.rows[r].cells) {
                const PreparedItem &item = *c.item;
                const int row = static_cast<int>(r - from);
                if (c.last > c.first)
                    table->mergeCells(row, c.first, 1, c.last - c.first + 1);
                QTextTableCell cell = table->cellAt(row, c.first);
                if (item.fill.isValid()) {
                    QTextCharFormat fill = cell.format();
                    fill.setBackground(item.fill);
                    cell.setFormat(fill);
                }
                QTextCursor at = cell.firstCursorPosition();
                QTextBlockFormat block;
                block.setAlignment(item.align & Qt::AlignHorizontal_Mask);
                at.setBlockFormat(block);
                QTextCharFormat chars;
                chars.setFontFamilies({item.font.family});
                chars.setFontPointSize(item.font.size);
                chars.setFontWeight(item.font.bold ? QFont::Bold : QFont::Normal);
                chars.setFontItalic(item.font.italic);
                chars.setFontUnderline(item.font.underline);
                // Its lines stay one paragraph: Qt's writer makes a cell of
                // each paragraph of a cell, more than the row has columns.
                at.insertText(QString(item.text).remove(u'\r').replace(u'\n', QChar::LineSeparator), chars);
            }
        }
        cursor.movePosition(QTextCursor::End);
    }
    // Qt's writer closes its device when done, which a file saved as a
    // whole does not allow: it writes into memory first.
    QBuffer odt;
    QTextDocumentWriter writer(&odt, "odf");
    if (!writer.write(&doc))
        throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(odt.data()) != odt.data().size() || !f.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(FileName, f.errorString()));
}

} // namespace quendix
