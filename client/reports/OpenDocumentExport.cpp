/*
 * Writes a prepared report as an OpenDocument spreadsheet or text document. Both exports lay the
 * report out as a grid of columns, rows and spanning cells, build content.xml in memory and pack
 * it into a zip with its media type and manifest. Each content builder owns a style collector: it
 * first walks the layout to write every style definition, then asks the same collector for names
 * while writing the cells. Equal looks therefore share one style, and names in the body match
 * those defined above it. The spreadsheet is one table with page breaks on rows, while the text
 * document has a table for each page.
 */
#include "client/reports/OpenDocumentExport.h"

#include "client/reports/SheetLayout.h"
#include "foundation/Exception.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamWriter>

#include <zip.h>

#include <deque>

namespace quendix {

namespace {

// Namespaces are told apart by these exact strings. The writer replaces them with the short
// prefixes declared through writeNamespace.
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// The same string must go into the mimetype entry and the manifest's root entry, so both are taken
// from here.
const QString kOdsType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
const QString kOdtType = QStringLiteral("application/vnd.oasis.opendocument.text");

// Always uses a decimal point, whatever the locale. The result also serves as a style key, so
// widths of 12.341 and 12.344 both give "12.34mm" and share a style.
QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// The package: the media type first and stored, as readers look for it.
class ZipPackage
{
public:
    // Opens the archive without regard to what a file of that name holds. libzip writes the new
    // contents only in close().
    explicit ZipPackage(const QString &FileName)
        : m_fileName(FileName)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(FileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!m_zip) {
            // There is no archive to ask for its error when opening fails, so the text is made
            // from the bare code.
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString reason = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            fail(reason);
        }
    }
    // Reached with an open archive when an exception cut the export short or closing failed; the
    // pending entries are then dropped instead of written.
    ~ZipPackage()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    // Two copies would both release the same archive handle.
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    // Entries land in the package in the order of the calls, so the mimetype has to be added
    // first. Must not be called after close(), which clears the handle.
    void add(const char *Name, QByteArray Data, bool Stored = false)
    {
        // libzip reads the buffer at close.
        const QByteArray &kept = m_data.emplace_back(std::move(Data));
        // The final 0 leaves the buffer's ownership with m_data instead of having libzip free it.
        zip_source_t *source = zip_source_buffer(m_zip, kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
        if (!source)
            fail(QString::fromUtf8(zip_strerror(m_zip)));
        const zip_int64_t index = zip_file_add(m_zip, Name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // libzip takes over the source only when the add succeeds; on failure it still belongs to
        // this method.
        if (index < 0) {
            zip_source_free(source);
            fail(QString::fromUtf8(zip_strerror(m_zip)));
        }
        if (zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0)
            != 0)
            fail(QString::fromUtf8(zip_strerror(m_zip)));
    }
    // A failed zip_close leaves the archive open, so m_zip is cleared only after success and the
    // destructor discards it otherwise.
    void close()
    {
        if (zip_close(m_zip) != 0)
            fail(QString::fromUtf8(zip_strerror(m_zip)));
        m_zip = nullptr;
    }

private:
    // Also called from the constructor, where m_fileName is already set because it is initialised
    // before the body runs.
    [[noreturn]] void fail(const QString &Reason) const
    {
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(m_fileName, Reason));
    }
    QString m_fileName;
    zip_t *m_zip = nullptr;
    // A deque, as adding to its end never moves the elements already there. libzip holds pointers
    // to their bytes until the archive is closed or discarded, and the destructor does the latter
    // before this member goes.
    std::deque<QByteArray> m_data;
};

// Lists the package itself as "/" with the document's media type, and content.xml as its one part.
// The styles sit inside content.xml, so there is no separate styles entry to name. An entry added
// to the package by an export would need a line here too.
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
        // The empty element's tag stays open until the next element is written, so the attributes
        // that follow still belong to it.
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
    // The name functions can be called at any time and in any order: a known key returns its old
    // name, a new one gets the next number. The differing prefixes keep column, row and cell names
    // from clashing.
    QString column(double Width) { return name(QStringLiteral("co"), QStringLiteral("c") + mm(Width), m_columns); }
    // The page break is part of the key because it is a property of the row style: two rows of 6
    // mm, one starting a page, have the keys "6.00mmp" and "6.00mm-" and so get two styles.
    QString row(const SheetRow &Row)
    {
        return name(QStringLiteral("ro"), mm(Row.height) + (Row.pageStart ? u'p' : u'-'), m_rows);
    }
    // Items with equal keys share the style written for the first of them, so CellStyleKey has to
    // tell apart everything writeCellStyle puts out.
    QString cell(const PreparedItem &Item) { return name(QStringLiteral("ce"), CellStyleKey(Item), m_cells); }

    // Has to see the same layout as the body that follows. A look first met in the body would get
    // a name without a definition.
    void write(QXmlStreamWriter &x, const SheetLayout &Layout)
    {
        QSet<QString> done;
        // True only the first time a name is seen. One set serves columns, rows and cells, as
        // their names have different prefixes.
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
                // A spreadsheet keeps the report's pages in a single table, so the page break
                // hangs on the first row of the new page.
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
    // The size is taken before the insertion, so the first key gets 1 and a third distinct key
    // gets 3. Entries are never removed, which keeps the numbers unique within a map.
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
    // A numeric cell needs two styles: a number style with "N" added to the cell style's name, and
    // the cell style pointing to it. For "ce4" that is "ce4N". The number style is a sibling, so
    // it is written and closed before the cell style starts.
    static void writeCellStyle(QXmlStreamWriter &x, const QString &name, const PreparedItem &item)
    {
        const NumberPattern number = NumberPatternOf(item.displayFormat);
        // A number whose display format gives no valid pattern still gets a cell style, just
        // without a number format.
        const bool numeric = item.value.isNumeric() && number.valid;
        if (numeric) {
            x.writeStartElement(kNumber, QStringLiteral("number-style"));
            x.writeAttribute(kStyle, QStringLiteral("name"), name + QStringLiteral("N"));
            // The order of the children is the order on screen: prefix, digits, suffix. With
            // prefix "¥", grouping, two decimals and suffix "元", 1234.5 shows as ¥1,234.50元.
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
        // Must follow the same condition as the number style above, or the reference would name a
        // style that does not exist.
        if (numeric)
            x.writeAttribute(kStyle, QStringLiteral("data-style-name"), name + QStringLiteral("N"));
        x.writeEmptyElement(kStyle, QStringLiteral("table-cell-properties"));
        x.writeAttribute(kStyle, QStringLiteral("vertical-align"), VerticalName(item, "top", "middle", "bottom"));
        if (CellWraps(item))
            x.writeAttribute(kFo, QStringLiteral("wrap-option"), QStringLiteral("wrap"));
        if (item.fill.isValid())
            x.writeAttribute(kFo, QStringLiteral("background-color"), item.fill.name());
        // A width of 0.25 in black gives "0.25mm solid #000000". The sides share this line and
        // differ only in whether they are drawn; a side that is off gets no attribute.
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

// A run of empty cells takes one element: three become a single cell repeated three times. Zero,
// as between neighbouring cells, writes nothing.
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
    // The number prefix is declared here but not in the text document, which writes no number
    // styles.
    for (const auto &[ns, prefix] : {std::pair{kOffice, "office"}, std::pair{kStyle, "style"}, std::pair{kText, "text"},
                                     std::pair{kTable, "table"}, std::pair{kFo, "fo"}, std::pair{kNumber, "number"}})
        x.writeNamespace(ns, QString::fromLatin1(prefix));
    x.writeStartElement(kOffice, QStringLiteral("document-content"));
    x.writeAttribute(kOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    // One collector for the whole document: the style names used in the rows below come from the
    // maps that write() fills.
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
    // A table needs at least one column, even for a report without any.
    if (Layout.columns.empty())
        x.writeEmptyElement(kTable, QStringLiteral("table-column"));
    for (const SheetRow &row : Layout.rows) {
        x.writeStartElement(kTable, QStringLiteral("table-row"));
        x.writeAttribute(kTable, QStringLiteral("style-name"), styles.row(row));
        // The next column not yet written. With texts in columns 1–2 and 4, the row gets one empty
        // cell, a cell spanning two, a covered cell, one empty cell (4 - 3) and the last text.
        // This relies on cells sorted by column and not overlapping.
        int at = 0;
        for (const SheetCell &c : row.cells) {
            writeEmptyCells(x, c.first - at);
            const PreparedItem &item = *c.item;
            x.writeStartElement(kTable, QStringLiteral("table-cell"));
            x.writeAttribute(kTable, QStringLiteral("style-name"), styles.cell(item));
            if (c.last > c.first)
                x.writeAttribute(kTable, QStringLiteral("number-columns-spanned"),
                                 QString::number(c.last - c.first + 1));
            // The cell carries the number itself, so the spreadsheet can calculate with it; the
            // paragraphs below hold the text as the report shows it.
            if (item.value.isNumeric()) {
                x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("float"));
                // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as
                // 0.3.
                x.writeAttribute(kOffice, QStringLiteral("value"), QString::number(item.value.toDouble(), 'g', 15));
            } else if (!item.text.isEmpty()) {
                x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
            }
            // Each line becomes a paragraph, and blank lines within a text are kept: "a\n\nb"
            // gives three. Splitting an empty text still yields one empty line, which the check
            // inside drops.
            for (const QString &line : item.text.split(u'\n')) {
                if (!item.text.isEmpty())
                    x.writeTextElement(kText, QStringLiteral("p"), line);
            }
            x.writeEndElement();
            // In a spreadsheet the columns under a span keep their places in the row, so each
            // needs a covered cell; without them later cells would move left.
            for (int covered = c.first + 1; covered <= c.last; ++covered)
                x.writeEmptyElement(kTable, QStringLiteral("covered-table-cell"));
            at = c.last + 1;
        }
        // A row must hold a cell, even one that is there only for its height. Unlike in the text
        // document, rows are not filled up to the last column.
        if (row.cells.empty())
            writeEmptyCells(x, 1);
        x.writeEndElement();
    }
    // A report without rows still gives a valid table, of one empty cell.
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

// The automatic styles of the text: one per column width, fill of a cell
// and look of a paragraph, named as they are first met, and the tables'
// own, the pages after the first starting on a new page.
class TextStyles
{
public:
    QString column(double Width) { return name(QStringLiteral("co"), mm(Width), m_columns); }
    // Only the fill matters for a cell here, as font and alignment go to the paragraph style. All
    // items without a fill share one style.
    QString cell(const QColor &Fill)
    {
        return name(QStringLiteral("ce"), Fill.isValid() ? Fill.name(QColor::HexArgb) : QString(), m_cells);
    }
    QString paragraph(const PreparedItem &Item) { return name(QStringLiteral("P"), paragraphKey(Item), m_paragraphs); }

    // Writes the definitions before the body asks for their names, as in the sheet. Row heights
    // and frames are not carried over.
    void write(QXmlStreamWriter &x, const SheetLayout &Layout)
    {
        double width = 0;
        for (double w : Layout.columns)
            width += w;
        // Ta1 and Ta2 are fixed names which textContent uses directly: Ta1 for the first page, Ta2
        // with its page break for the later ones. Both are written even if the report has a single
        // page.
        for (const bool breaking : {false, true}) {
            startStyle(x, breaking ? QStringLiteral("Ta2") : QStringLiteral("Ta1"), QStringLiteral("table"));
            x.writeEmptyElement(kStyle, QStringLiteral("table-properties"));
            // The table is as wide as its columns together: 40 and 60.5 give "100.50mm".
            x.writeAttribute(kStyle, QStringLiteral("width"), mm(width));
            x.writeAttribute(kTable, QStringLiteral("align"), QStringLiteral("left"));
            if (breaking)
                x.writeAttribute(kFo, QStringLiteral("break-before"), QStringLiteral("page"));
            x.writeEndElement();
        }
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
        // Written even if every item has a fill, since textContent uses this style for the gaps
        // between texts. Coming first, it is named "ce1".
        writeCellStyle(x, QColor(), once);
        for (const SheetRow &r : Layout.rows) {
            for (const SheetCell &c : r.cells) {
                writeCellStyle(x, c.item->fill, once);
                const QString n = paragraph(*c.item);
                if (once(n))
                    writeParagraphStyle(x, n, *c.item);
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
    // Holds every property writeParagraphStyle puts out; one added there must be added here, or
    // differing paragraphs would share a style. A left-aligned bold 9 pt Serif gives
    // "l|Serif|9|100", the digits being bold, italic and underline.
    static QString paragraphKey(const PreparedItem &Item)
    {
        const ReportFont &f = Item.font;
        return HorizontalName(Item, "l", "c", "r") + u'|' + f.family + u'|' + QString::number(f.size) + u'|'
            + QString::number(f.bold) + QString::number(f.italic) + QString::number(f.underline);
    }
    static void startStyle(QXmlStreamWriter &x, const QString &name, const QString &family)
    {
        x.writeStartElement(kStyle, QStringLiteral("style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), name);
        x.writeAttribute(kStyle, QStringLiteral("family"), family);
    }
    // A template because the caller's lambda has no type that can be named. The lambda's set is
    // shared with the columns and paragraphs, whose prefixes differ.
    template<class Once> void writeCellStyle(QXmlStreamWriter &x, const QColor &fill, Once &once)
    {
        const QString n = cell(fill);
        if (!once(n))
            return;
        startStyle(x, n, QStringLiteral("table-cell"));
        x.writeEmptyElement(kStyle, QStringLiteral("table-cell-properties"));
        // Without padding the text has the full column width.
        x.writeAttribute(kFo, QStringLiteral("padding"), mm(0));
        x.writeAttribute(kFo, QStringLiteral("border"), QStringLiteral("none"));
        if (fill.isValid())
            x.writeAttribute(kFo, QStringLiteral("background-color"), fill.name());
        x.writeEndElement();
    }
    static void writeParagraphStyle(QXmlStreamWriter &x, const QString &name, const PreparedItem &item)
    {
        startStyle(x, name, QStringLiteral("paragraph"));
        x.writeEmptyElement(kStyle, QStringLiteral("paragraph-properties"));
        x.writeAttribute(kFo, QStringLiteral("text-align"), HorizontalName(item, "start", "center", "end"));
        x.writeEmptyElement(kStyle, QStringLiteral("text-properties"));
        // The Chinese texts take the East Asian font properties.
        const QString size = QString::number(item.font.size) + QStringLiteral("pt");
        x.writeAttribute(kFo, QStringLiteral("font-family"), item.font.family);
        x.writeAttribute(kStyle, QStringLiteral("font-family-asian"), item.font.family);
        x.writeAttribute(kFo, QStringLiteral("font-size"), size);
        x.writeAttribute(kStyle, QStringLiteral("font-size-asian"), size);
        // Normal is written out as well, so weight and posture do not depend on the reader's
        // default style.
        const QString weight = item.font.bold ? QStringLiteral("bold") : QStringLiteral("normal");
        x.writeAttribute(kFo, QStringLiteral("font-weight"), weight);
        x.writeAttribute(kStyle, QStringLiteral("font-weight-asian"), weight);
        const QString posture = item.font.italic ? QStringLiteral("italic") : QStringLiteral("normal");
        x.writeAttribute(kFo, QStringLiteral("font-style"), posture);
        x.writeAttribute(kStyle, QStringLiteral("font-style-asian"), posture);
        if (item.font.underline) {
            x.writeAttribute(kStyle, QStringLiteral("text-underline-style"), QStringLiteral("solid"));
            x.writeAttribute(kStyle, QStringLiteral("text-underline-width"), QStringLiteral("auto"));
            x.writeAttribute(kStyle, QStringLiteral("text-underline-color"), QStringLiteral("font-color"));
        }
        x.writeEndElement();
    }

    QHash<QString, QString> m_columns, m_cells, m_paragraphs;
};

// A text's lines in one paragraph, apart by line breaks: a cell of more
// paragraphs would still be one cell, but a text keeps its lines together.
// Runs of spaces, and a space starting or ending a line, are written as
// spaces the reader keeps; tabs as tabs.
void writeTextLines(QXmlStreamWriter &x, const QString &Text)
{
    // Dropping the carriage returns makes "\r\n" count as one break.
    const QStringList lines = QString(Text).remove(u'\r').split(u'\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        if (l > 0)
            x.writeEmptyElement(kText, QStringLiteral("line-break"));
        const QString &line = lines[l];
        qsizetype plain = 0; // start of the characters not yet written
        // Ordinary characters only move i on; they are written in one piece when a space or tab
        // ends the stretch, or after the loop.
        for (qsizetype i = 0; i < line.size();) {
            const QChar c = line[i];
            if (c != u' ' && c != u'\t') {
                ++i;
                continue;
            }
            // Flushes the ordinary characters gathered since plain, so they come before the space
            // or tab.
            x.writeCharacters(line.mid(plain, i - plain));
            if (c == u'\t') {
                x.writeEmptyElement(kText, QStringLiteral("tab"));
                plain = ++i;
                continue;
            }
            qsizetype end = i;
            while (end < line.size() && line[end] == u' ')
                ++end;
            qsizetype count = end - i;
            // Readers collapse runs of spaces and drop those at the edges. Inside a line the first
            // space can stay a plain character: "a  b" gives "a", a space, one s element and "b".
            // At the start or end all are counted: "  a" gives an s element with a count of 2.
            if (i > 0 && end < line.size()) {
                x.writeCharacters(QStringLiteral(" "));
                --count;
            }
            if (count > 0) {
                x.writeEmptyElement(kText, QStringLiteral("s"));
                if (count > 1)
                    x.writeAttribute(kText, QStringLiteral("c"), QString::number(count));
            }
            // Both move past the whole run, so its spaces are not written a second time as
            // ordinary text.
            plain = i = end;
        }
        // The rest after the last space or tab, or the whole line if it had none; empty when the
        // line ends in spaces.
        x.writeCharacters(line.mid(plain));
    }
}

// One table per page, the sheet's columns on each, a text in the cell at
// its place spanning the columns it takes.
QByteArray textContent(const SheetLayout &Layout)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    for (const auto &[ns, prefix] : {std::pair{kOffice, "office"}, std::pair{kStyle, "style"}, std::pair{kText, "text"},
                                     std::pair{kTable, "table"}, std::pair{kFo, "fo"}})
        x.writeNamespace(ns, QString::fromLatin1(prefix));
    x.writeStartElement(kOffice, QStringLiteral("document-content"));
    x.writeAttribute(kOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    TextStyles styles;
    x.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
    styles.write(x, Layout);
    x.writeEndElement();
    x.writeStartElement(kOffice, QStringLiteral("body"));
    x.writeStartElement(kOffice, QStringLiteral("text"));
    // At least 1, to match the single column startTable writes for a layout without columns.
    const int columns = std::max(1, static_cast<int>(Layout.columns.size()));
    // The name was given out by write(), so this lookup finds a style that is already defined.
    const QString emptyCell = styles.cell(QColor());
    const auto writeEmptyCell = [&] {
        x.writeStartElement(kTable, QStringLiteral("table-cell"));
        x.writeAttribute(kTable, QStringLiteral("style-name"), emptyCell);
        x.writeEmptyElement(kText, QStringLiteral("p"));
        x.writeEndElement();
    };
    int pages = 0;
    // Closes the table of the page before and opens the next, so one table is open after each
    // call. The last one is left for the end of the function to close.
    const auto startTable = [&] {
        if (pages > 0)
            x.writeEndElement(); // table
        ++pages;
        x.writeStartElement(kTable, QStringLiteral("table"));
        x.writeAttribute(kTable, QStringLiteral("name"), QStringLiteral("第%1页").arg(pages));
        x.writeAttribute(kTable, QStringLiteral("style-name"),
                         pages > 1 ? QStringLiteral("Ta2") : QStringLiteral("Ta1"));
        for (double w : Layout.columns) {
            x.writeEmptyElement(kTable, QStringLiteral("table-column"));
            x.writeAttribute(kTable, QStringLiteral("style-name"), styles.column(w));
        }
        if (Layout.columns.empty())
            x.writeEmptyElement(kTable, QStringLiteral("table-column"));
    };
    for (size_t r = 0; r < Layout.rows.size(); ++r) {
        // The first row opens a table even if it is not marked as a page start, since rows need a
        // table around them. With page starts at rows 0 and 20, rows 0 to 19 go into 第1页 and the
        // rest into 第2页.
        if (r == 0 || Layout.rows[r].pageStart)
            startTable();
        x.writeStartElement(kTable, QStringLiteral("table-row"));
        int at = 0;
        for (const SheetCell &c : Layout.rows[r].cells) {
            // Gaps are filled with real cells one by one, each with the plain style and an empty
            // paragraph.
            for (; at < c.first; ++at)
                writeEmptyCell();
            const PreparedItem &item = *c.item;
            x.writeStartElement(kTable, QStringLiteral("table-cell"));
            x.writeAttribute(kTable, QStringLiteral("style-name"), styles.cell(item.fill));
            if (c.last > c.first)
                x.writeAttribute(kTable, QStringLiteral("number-columns-spanned"),
                                 QString::number(c.last - c.first + 1));
            x.writeStartElement(kText, QStringLiteral("p"));
            x.writeAttribute(kText, QStringLiteral("style-name"), styles.paragraph(item));
            writeTextLines(x, item.text);
            x.writeEndElement(); // p
            x.writeEndElement(); // table-cell
            // The columns it spans get no cells of their own: a row counts
            // as many cells, spans included, as the table has columns.
            at = c.last + 1;
        }
        // Fills the row to the full width. With five columns and a text over columns 1–2, one
        // empty cell comes before it and two after: 1 + 2 + 2 = 5.
        for (; at < columns; ++at)
            writeEmptyCell();
        x.writeEndElement(); // table-row
    }
    // A table holds a row at least.
    if (Layout.rows.empty()) {
        // Also opens the table that the first closing call below ends; without it, that call would
        // close the text element instead.
        startTable();
        x.writeStartElement(kTable, QStringLiteral("table-row"));
        for (int at = 0; at < columns; ++at)
            writeEmptyCell();
        x.writeEndElement();
    }
    x.writeEndElement(); // table
    x.writeEndElement(); // text
    x.writeEndElement(); // body
    x.writeEndElement(); // document-content
    x.writeEndDocument();
    return out;
}

} // namespace

void ExportOds(const PreparedReport &Report, const QString &FileName)
{
    const SheetLayout layout = LayOutSheet(Report);
    // Checked before the package is opened, so a sheet that is refused here never gets as far as
    // the target file.
    CheckSheetFits(layout, 1048576, 16384, QStringLiteral("OpenDocument电子表格"));
    // The content is complete in memory before it is added, and the file is written at close(). An
    // exception on the way unwinds through the package's destructor, which discards it.
    ZipPackage package(FileName);
    package.add("mimetype", kOdsType.toLatin1(), true);
    package.add("content.xml", sheetContent(layout));
    package.add("META-INF/manifest.xml", manifest(kOdsType));
    package.close();
}

// Follows the same steps as ExportOds, with the text document's content and media type in both
// places, but without the check of the sheet's size.
void ExportOdt(const PreparedReport &Report, const QString &FileName)
{
    const SheetLayout layout = LayOutSheet(Report);
    ZipPackage package(FileName);
    package.add("mimetype", kOdtType.toLatin1(), true);
    package.add("content.xml", textContent(layout));
    package.add("META-INF/manifest.xml", manifest(kOdtType));
    package.close();
}

} // namespace quendix
