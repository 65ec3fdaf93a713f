/*
 * Exports prepared reports through the exporters and reads the written files back, comparing what
 * a reader would find with what the report printed. A report comes from filled data sets run
 * through the engine, or is built by hand where only its size matters. The exporter writes into a
 * temporary directory, and a small reader for that file kind turns the file into plain text,
 * paragraphs or a table of cells for the checks to search. The spreadsheet readers for XML and ODS
 * deliver one common structure, so a single set of checks serves both. One test replaces the
 * process's PATH while the mail exporter runs and puts it back before checking.
 */
#include "client/reports/OpenDocumentExport.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportExporter.h"
#include "client/reports/ReportRender.h"
#include "client/reports/SpreadsheetXmlExport.h"
#include "client/reports/tests/ExportReadBack.h"
#include "client/reports/tests/ReportTestDocument.h"
#include "client/reports/TextExport.h"
#include "client/reports/XlsxExport.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

using namespace quendix;
using namespace quendix::test;

namespace {

// 119 lines: 48, 51 and 20 on three pages; the column head bold and framed.
PreparedReport threePages()
{
    // The engine is handed pointers to these two data sets, so they have to outlive the call to
    // Prepare. The returned report goes out by value.
    ClientDataSet header, lines;
    fillDocument(header, lines, 119);
    ReportFormat format = documentFormat();
    // Band 1's first object is the column head that prints 编码. The spreadsheet checks look that
    // text up to see that bold survives, and the XLSX check also expects its thin border, so
    // moving this object in the format breaks them.
    ReportObject &head = format.pages[0].bands[1].objects[0];
    head.font.bold = true;
    head.frame.left = head.frame.top = head.frame.right = head.frame.bottom = true;
    // The names bind the data sets to the fields the format refers to; both must match the names
    // used inside the format's expressions.
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    return engine.Prepare();
}

// The text of an RTF document: escapes decoded, control words dropped,
// paragraph and line ends as line breaks.
QString rtfPlainText(const QByteArray &rtf)
{
    // One pass over the bytes with i at the current character. Plain characters are copied, an
    // escaped backslash or brace gives the character itself, and a control word is consumed whole
    // together with its number and delimiter.
    QString out;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        // Braces only group and raw line breaks mean nothing in RTF; real breaks come as \par or
        // \line and are added further down.
        if (c == '{' || c == '}' || c == '\n' || c == '\r')
            continue;
        if (c != '\\') {
            out += QLatin1Char(c);
            continue;
        }
        // A backslash as the very last byte gets '\0' here, matches no escape and ends up as an
        // empty control word, so nothing is read past the end.
        const char n = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
        if (n == '\\' || n == '{' || n == '}') {
            out += QLatin1Char(n);
            ++i;
            continue;
        }
        // Splits a control word into letters and an optional signed number: \posx1134 gives the
        // word "posx" and the argument "1134", \par gives "par" and an empty argument.
        qsizetype j = i + 1;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        const qsizetype digits = j;
        if (j < rtf.size() && rtf[j] == '-')
            ++j;
        while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j])))
            ++j;
        const QByteArray arg = rtf.mid(digits, j - digits);
        if (word == "u") {
            out += QChar(static_cast<char16_t>(static_cast<int16_t>(arg.toInt())));
            if (j < rtf.size() && rtf[j] == '?')
                ++j;
        } else {
            if (word == "par" || word == "line")
                out += u'\n';
            // One space after a control word only ends the word and is not text; a second space
            // would be.
            if (j < rtf.size() && rtf[j] == ' ')
                ++j;
        }
        // j is the first byte not yet used, and the loop's own ++i moves on to it.
        i = j - 1;
    }
    return out;
}

// What python3-openpyxl reads from a workbook: every cell with its value's
// type, number format, boldness and left border, and the row breaks.
const char kReadWorkbook[] = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells.setdefault(str(c.value), []).append({"row": c.row, "col": c.column,
                "type": type(c.value).__name__, "format": c.number_format, "bold": bool(c.font.b),
                "border": c.border.left.style or "", "font": c.font.name or ""})
print(json.dumps({"sheet": ws.title, "breaks": len(ws.row_breaks.brk), "cells": cells}))
)";

// The result holds the sheet's title, the number of row breaks and an object of cells keyed by
// Python's str() of the value. A number is therefore found under "1.5", however its format shows
// it, while a text keeps its exact characters.
QJsonObject readWorkbook(const QString &path, const QTemporaryDir &dir)
{
    return runReader(kReadWorkbook, path, dir);
}

// Takes the index-th cell with this value in reading order. A value that isn't there gives an
// empty object, whose fields read as "", 0 or false, so a missing cell shows up as a failed
// expectation and not as a crash.
QJsonObject cell(const QJsonObject &book, const QString &value, int index = 0)
{
    return book.value(QStringLiteral("cells")).toObject().value(value).toArray().at(index).toObject();
}

// A cell of a spreadsheet read back: where it is, its value and type, and
// what its style says.
struct SheetCellRead {
    // Rows count from 1 in both readers. The column is the ss:Index of an XML cell and a running
    // count from 1 in ODS.
    int row = 0, col = 0;
    // The type is the word the file itself uses, such as "Number" or "float". In ODS the value is
    // the raw number and the text is what the cell displays; in the XML spreadsheet both hold the
    // content of the Data element.
    QString type, value, text;
    QString numberFormat; // XML: the style's format; ODS: "<decimals>/<grouping>"
    bool bold = false;
};

// The result of both spreadsheet readers. Cells with equal text are kept together in document
// order, so a text that repeats on several pages can be asked for by its position.
struct SheetRead {
    std::map<QString, std::vector<SheetCellRead>> cells; // by text
    int breaks = 0;
    // Gives nullptr for an unknown text or too high an index, and adds nothing to the map. The
    // pointer goes into the map's vectors, so it holds only as long as the sheet lives and isn't
    // changed.
    const SheetCellRead *find(const QString &text, size_t i = 0) const
    {
        const auto it = cells.find(text);
        return it == cells.end() || it->second.size() <= i ? nullptr : &it->second[i];
    }
};

// Runs Step with each start element's name and attributes, in document order.
template<class Step> void eachStartElement(QXmlStreamReader &r, Step &&step)
{
    // Step may move the reader on, for instance with readElementText, and the loop then continues
    // behind that element. The name is a view into the reader's data, so a step must not use it
    // again after moving.
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement)
            step(r.name(), r.attributes());
    }
    // A parse error also makes atEnd() true and would end the loop quietly with half the cells, so
    // it is checked once the loop is over.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
}

// Works in one pass with variables that remember the enclosing element: the current style while
// its fonts and formats go by, then the current row and cell until their data comes. This needs
// the styles to stand before the cells in the file, as they do in this format.
SheetRead readSpreadsheetXml(const QByteArray &xml)
{
    SheetRead out;
    QHash<QString, QString> formats;
    QSet<QString> bold;
    QXmlStreamReader r(xml);
    QString style, cellStyle, type;
    int row = 0, col = 0;
    eachStartElement(r, [&](QStringView name, const QXmlStreamAttributes &a) {
        if (name == u"Style") {
            // NumberFormat and Font are children of Style and carry no ID of their own, so the
            // last ID seen says whom they belong to.
            style = a.value(QLatin1String("ss:ID")).toString();
        } else if (name == u"NumberFormat") {
            formats.insert(style, a.value(QLatin1String("ss:Format")).toString());
        } else if (name == u"Font" && a.value(QLatin1String("ss:Bold")) == u"1") {
            bold.insert(style);
        } else if (name == u"Row") {
            // Counts Row elements and reads no row index, so the number tells the order of the
            // rows, which is what the checks compare.
            ++row;
        } else if (name == u"Cell") {
            // The column is taken from ss:Index alone. A cell written without that attribute would
            // read as column 0.
            col = a.value(QLatin1String("ss:Index")).toInt();
            cellStyle = a.value(QLatin1String("ss:StyleID")).toString();
        } else if (name == u"Data") {
            type = a.value(QLatin1String("ss:Type")).toString();
            // Moves the reader to the end of the Data element. The type has to be fetched from the
            // attributes first, and the cell's style and column were kept when its Cell element
            // went by.
            const QString text = r.readElementText();
            out.cells[text].push_back({row, col, type, text, text, formats.value(cellStyle), bold.contains(cellStyle)});
        } else if (name == u"RowBreak") {
            ++out.breaks;
        }
    });
    return out;
}

// The same one-pass reading for the content.xml of an ODS package. A cell names its style, that
// style names a number style, and the number style holds the decimals and grouping, so the number
// format takes two lookups.
SheetRead readOdsContent(const QString &content)
{
    SheetRead out;
    QHash<QString, QString> dataStyle, numbers;
    QSet<QString> breaking, bold;
    QXmlStreamReader r(content);
    QString style;
    int row = 0, col = 0;
    eachStartElement(r, [&](QStringView name, const QXmlStreamAttributes &a) {
        // Both cell styles and number styles set the current name, because their children below
        // are filed under it.
        if (name == u"style" || name == u"number-style") {
            style = a.value(QLatin1String("style:name")).toString();
            if (name == u"style" && a.hasAttribute(QLatin1String("style:data-style-name")))
                dataStyle.insert(style, a.value(QLatin1String("style:data-style-name")).toString());
        } else if (name == u"number" && r.namespaceUri() == u"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0") {
            // Joined into one string for comparison: two decimals with thousands grouping become
            // "2/true".
            numbers.insert(style,
                           a.value(QLatin1String("number:decimal-places")).toString() + u'/'
                               + a.value(QLatin1String("number:grouping")).toString());
        } else if (name == u"table-row-properties" && a.value(QLatin1String("fo:break-before")) == u"page") {
            // A page break is a property of a row's style here, not an element of its own. It is
            // counted later, each time a row uses such a style.
            breaking.insert(style);
        } else if (name == u"text-properties" && a.value(QLatin1String("fo:font-weight")) == u"bold") {
            bold.insert(style);
        } else if (name == u"table-row") {
            ++row;
            col = 0;
            if (breaking.contains(a.value(QLatin1String("table:style-name")).toString()))
                ++out.breaks;
        } else if (name == u"covered-table-cell") {
            // The cells hidden under a merged one still take up columns; without counting them
            // everything to the right of a merged cell would land too far left.
            ++col;
        } else if (name == u"table-cell") {
            // A missing attribute converts to 0 and is raised to 1. With col at 2 and a repeat of
            // 3, the cell stands at 3, col ends at 5 and the next cell is 6.
            const int repeated = std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            const int at = ++col;
            col += repeated - 1;
            const QString cellStyle = a.value(QLatin1String("table:style-name")).toString();
            // The text stays empty until the paragraphs inside the cell have been read.
            SheetCellRead c{row,
                            at,
                            a.value(QLatin1String("office:value-type")).toString(),
                            a.value(QLatin1String("office:value")).toString(),
                            {},
                            numbers.value(dataStyle.value(cellStyle)),
                            bold.contains(cellStyle)};
            QString text;
            // Reads to the end of this cell and gathers the text of its paragraphs, including text
            // inside spans. An empty cell ends at the first step, and atEnd() stops the loop
            // should the document break off.
            while (!(r.readNext() == QXmlStreamReader::EndElement && r.name() == u"table-cell") && !r.atEnd()) {
                if (r.isStartElement() && r.name() == u"p")
                    text += r.readElementText(QXmlStreamReader::IncludeChildElements);
            }
            c.text = text;
            // Cells without text are only counted as columns. They mostly fill gaps, and no check
            // asks for them.
            if (!text.isEmpty())
                out.cells[text].push_back(c);
        }
    });
    return out;
}

// The texts of an OpenDocument text's paragraphs, and its tables.
QStringList odtParagraphs(const QString &content, int &tables)
{
    // A paragraph becomes one entry, with the text of its child elements merged in, so callers can
    // compare whole entries. The number of tables goes out through the reference, which is reset
    // first.
    QStringList out;
    tables = 0;
    QXmlStreamReader r(content);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The local name alone isn't enough: only a table element in OpenDocument's table
        // namespace counts.
        if (r.name() == u"table" && r.namespaceUri() == u"urn:oasis:names:tc:opendocument:xmlns:table:1.0")
            ++tables;
        else if (r.name() == u"p")
            out << r.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// The checks every spreadsheet shares: values and their types, the number
// format, the head's bold, the columns over the pages and the breaks.
void checkSheet(const SheetRead &sheet, const QString &text, const QString &number, const QString &format)
{
    // Three pages stacked on one sheet have two breaks between them. The parameters carry what
    // differs between the formats: the file's word for a text, its word for a number, and the
    // number format as the reader reports it.
    EXPECT_EQ(sheet.breaks, 2);
    const SheetCellRead *title = sheet.find(QStringLiteral("进货单 JH0001"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->type, text);
    // Tries the displayed form first and then the raw one: ODS cells are filed under their
    // formatted paragraph "1.50", XML cells under the bare "1.5". The value must be 1.5 in both,
    // which shows that a number was written and not its picture.
    const SheetCellRead *amount = sheet.find(QStringLiteral("1.50"));
    if (!amount)
        amount = sheet.find(QStringLiteral("1.5"));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->type, number);
    EXPECT_EQ(amount->value, QStringLiteral("1.5"));
    EXPECT_EQ(amount->numberFormat, format);
    // 10,710 is 1.5 times 7140, and 7140 is 1 + 2 + … + 119. The grouped text must have been
    // stored as the plain number 10710.
    const SheetCellRead *sum = sheet.find(QStringLiteral("10,710.00"));
    if (!sum)
        sum = sheet.find(QStringLiteral("10710"));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->value, QStringLiteral("10710"));
    const SheetCellRead *head = sheet.find(QStringLiteral("编码"));
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->bold);
    // With 48, 51 and 20 lines on the pages, G1 is on the first page and G119 on the third. They
    // must share a column, and G119 must lie below the page number of page 2, or the pages were
    // not stacked in order.
    const SheetCellRead *g1 = sheet.find(QStringLiteral("G1")), *g119 = sheet.find(QStringLiteral("G119")),
                        *page2 = sheet.find(QStringLiteral("第2页/共3页"));
    ASSERT_TRUE(g1 && g119 && page2);
    EXPECT_EQ(g1->col, g119->col);
    EXPECT_GT(g119->row, page2->row);
    EXPECT_NE(sheet.find(QStringLiteral("合计 7140")), nullptr);
}

void checkImages(const QStringList &files, const QString &extension)
{
    // Pictures hold one page each, so three files are expected, numbered by a suffix before the
    // extension. The fatal assertion also protects the access to files[2].
    ASSERT_EQ(files.size(), 3) << extension.toStdString();
    EXPECT_TRUE(files[2].endsWith(QStringLiteral("doc_3.") + extension));
    for (const QString &file : files) {
        const QImage image(file);
        // A null image means that Qt couldn't decode the file, and its size and pixels would be
        // meaningless.
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        // A4 at 150 dots per inch.
        EXPECT_NEAR(image.width(), 1240, 1) << file.toStdString();
        // 297 mm / 25.4 × 150 is 1753.9 and 210 mm gives 1240.2; one pixel of tolerance lets an
        // exporter round either way.
        EXPECT_NEAR(image.height(), 1754, 1) << file.toStdString();
        // Pixel (5, 5) lies under 1 mm from the corner, where nothing is printed. The limit of 250
        // leaves room for JPEG's losses, while a background that was never painted white would
        // fail.
        EXPECT_GT(qGray(image.pixel(5, 5)), 250) << "white paper: " << file.toStdString();
    }
}

} // namespace

// Sends one report through each exporter that writes a file and picks the matching check by the
// exporter's extension. An exporter whose extension has no check fails the test, so a new format
// needs an entry here.
TEST(ReportExport, AThreePageReportReadsBackFromEveryFormat)
{
    const PreparedReport report = threePages();
    ASSERT_EQ(report.pages.size(), 3u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    using Check = std::function<void(const QStringList &files)>;
    // The checks get the list of files Export returned. Some capture dir by reference, which works
    // because dir is declared before the map and outlives it.
    std::map<QString, Check> checks = {
        {QStringLiteral("pdf"), [](const QStringList &f) { EXPECT_TRUE(readAll(f[0]).contains("/Count 3")); }},
        {QStringLiteral("html"),
         [](const QStringList &f) {
             EXPECT_EQ(QString::fromUtf8(readAll(f[0])).count(QStringLiteral("class=\"page\"")), 3);
         }},
        {QStringLiteral("csv"), [](const QStringList &f) { EXPECT_TRUE(readAll(f[0]).contains("1,G1,1,,1.50\n")); }},
        {QStringLiteral("rtf"),
         [](const QStringList &f) {
             const QByteArray rtf = readAll(f[0]);
             EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
             // The control words stand between sections, so three pages have two of them.
             EXPECT_EQ(rtf.count("\\sect\\sectd"), 2) << "one section per page";
             // A twip is 1/1440 inch: 210 mm / 25.4 × 1440 is 11905.5, rounded to 11906, and 297
             // mm gives 16838.
             EXPECT_TRUE(rtf.contains("\\pgwsxn11906\\pghsxn16838")) << "A4 in twips";
             const QString text = rtfPlainText(rtf);
             for (const QString &expected :
                  {QStringLiteral("进货单 JH0001"), QStringLiteral("第1页/共3页"), QStringLiteral("第3页/共3页"),
                   QStringLiteral("G119"), QStringLiteral("合计 7140"), QStringLiteral("10,710.00")})
                 EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
         }},
        {QStringLiteral("txt"),
         [](const QStringList &f) {
             // The last line ends with a line break too, so splitting leaves one empty string
             // behind it: 3 × 70 + 1 entries. A4 is 11.69 inches high, which at six lines to the
             // inch makes 70 full lines.
             const QStringList lines = QString::fromUtf8(readAll(f[0])).split(QStringLiteral("\r\n"));
             ASSERT_EQ(lines.size(), 3 * 70 + 1) << "70 lines of 1/6 inch on each A4 page";
             EXPECT_TRUE(lines.last().isEmpty());
             // Index of the first line that contains the text, or -1. lines.value() turns -1 into
             // an empty string, so a missing text fails the comparison instead of reading outside
             // the list.
             const auto lineOf = [&](const QString &t) {
                 for (qsizetype i = 0; i < lines.size(); ++i) {
                     if (lines[i].contains(t))
                         return static_cast<int>(i);
                 }
                 return -1;
             };
             // The page number stands on the same line of its page, so two neighbours are exactly
             // one page of 70 lines apart. This would notice a page that is padded short or long.
             EXPECT_EQ(lineOf(QStringLiteral("第2页/共3页")) - lineOf(QStringLiteral("第1页/共3页")), 70);
             EXPECT_EQ(lineOf(QStringLiteral("第3页/共3页")) - lineOf(QStringLiteral("第2页/共3页")), 70);
             // Tenths of an inch from the paper's edge: 20 mm and 80 mm.
             const QString first = lines.value(lineOf(QStringLiteral(" G1 ")));
             // 20 mm are 7.87 tenths of an inch, rounded to column 8.
             EXPECT_EQ(first.indexOf(QStringLiteral("G1")), 8) << first.toStdString();
             // 80 mm are 31.5 tenths, just below the half, so column 31. The index equals the
             // column only because nothing before it on this line is two columns wide.
             EXPECT_EQ(first.indexOf(QStringLiteral("1.50")), 31) << first.toStdString();
             // The three Chinese characters of the title take two columns each.
             const QString title = lines.value(lineOf(QStringLiteral("JH0001")));
             // The 4 is the indent before the title, the 7 is three wide characters and a space.
             // The width is measured in columns because the string index would count a Chinese
             // character once.
             EXPECT_EQ(TextColumns(title.left(title.indexOf(QStringLiteral("JH0001")))), 4 + 7) << title.toStdString();
         }},
        {QStringLiteral("xlsx"),
         [&dir](const QStringList &f) {
             const QJsonObject book = readWorkbook(f[0], dir);
             EXPECT_EQ(book.value(QStringLiteral("breaks")).toInt(), 2);
             EXPECT_EQ(cell(book, QStringLiteral("进货单 JH0001")).value(QStringLiteral("type")).toString(),
                       QStringLiteral("str"));
             // Python prints the float without its trailing zero, so the cell is filed under
             // "1.5"; the two decimals live in its number format alone.
             const QJsonObject amount = cell(book, QStringLiteral("1.5"));
             EXPECT_EQ(amount.value(QStringLiteral("type")).toString(), QStringLiteral("float"));
             EXPECT_EQ(amount.value(QStringLiteral("format")).toString(), QStringLiteral("#,##0.00"));
             const QJsonObject head = cell(book, QStringLiteral("编码"));
             EXPECT_TRUE(head.value(QStringLiteral("bold")).toBool());
             EXPECT_EQ(head.value(QStringLiteral("border")).toString(), QStringLiteral("thin"));
             EXPECT_EQ(head.value(QStringLiteral("font")).toString(), QStringLiteral("宋体"));
             // The same column on every page; the pages one below the other.
             const QJsonObject g1 = cell(book, QStringLiteral("G1")), g119 = cell(book, QStringLiteral("G119"));
             EXPECT_EQ(g1.value(QStringLiteral("col")).toInt(), g119.value(QStringLiteral("col")).toInt());
             EXPECT_GT(g119.value(QStringLiteral("row")).toInt(),
                       cell(book, QStringLiteral("第2页/共3页")).value(QStringLiteral("row")).toInt());
             EXPECT_FALSE(cell(book, QStringLiteral("合计 7140")).isEmpty());
         }},
    };
    checks[QStringLiteral("xml")] = [](const QStringList &f) {
        const QByteArray xml = readAll(f[0]);
        // This processing instruction is what makes Windows hand an .xml file to Excel instead of
        // a general XML program.
        EXPECT_TRUE(xml.contains("<?mso-application progid=\"Excel.Sheet\"?>"));
        checkSheet(readSpreadsheetXml(xml), QStringLiteral("String"), QStringLiteral("Number"),
                   QStringLiteral("#,##0.00"));
    };
    checks[QStringLiteral("ods")] = [&dir](const QStringList &f) {
        const QJsonObject package = readPackage(f[0], dir);
        // Programs recognise an OpenDocument file by its mimetype entry, which has to come first
        // in the package and be stored uncompressed.
        EXPECT_EQ(package.value(QStringLiteral("first")).toString(), QStringLiteral("mimetype"));
        EXPECT_TRUE(package.value(QStringLiteral("stored")).toBool());
        EXPECT_EQ(package.value(QStringLiteral("mimetype")).toString(),
                  QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"));
        checkSheet(readOdsContent(package.value(QStringLiteral("content")).toString()), QStringLiteral("string"),
                   QStringLiteral("float"), QStringLiteral("2/true"));
    };
    checks[QStringLiteral("odt")] = [&dir](const QStringList &f) {
        const QJsonObject package = readPackage(f[0], dir);
        EXPECT_EQ(package.value(QStringLiteral("first")).toString(), QStringLiteral("mimetype"));
        EXPECT_EQ(package.value(QStringLiteral("mimetype")).toString(),
                  QStringLiteral("application/vnd.oasis.opendocument.text"));
        int tables = 0;
        const QStringList paragraphs = odtParagraphs(package.value(QStringLiteral("content")).toString(), tables);
        EXPECT_EQ(tables, 3) << "one table per page";
        // contains() on the list compares whole paragraphs, so each of these texts must be a
        // paragraph of its own and not merged with its neighbours.
        for (const QString &expected :
             {QStringLiteral("进货单 JH0001"), QStringLiteral("第3页/共3页"), QStringLiteral("G119"),
              QStringLiteral("合计 7140"), QStringLiteral("10,710.00"), QStringLiteral("1.50")})
            EXPECT_TRUE(paragraphs.contains(expected)) << expected.toStdString();
    };
    for (const QString &picture :
         {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("tif"), QStringLiteral("gif")}) {
        // The extension is captured by value, since the loop variable is gone when the check runs.
        checks[picture] = [picture](const QStringList &f) { checkImages(f, picture); };
    }

    // The preview's list: the fourteen filters, in their order.
    QStringList listed;
    // The mail exporter has an empty extension and is listed as "mail"; the same empty extension
    // is how the loop below leaves it out.
    for (const auto &exporter : ReportExporters())
        listed << (exporter->Extension().isEmpty() ? QStringLiteral("mail") : exporter->Extension());
    EXPECT_EQ(listed.join(u' '), QStringLiteral("pdf html xlsx xml rtf bmp jpg tif gif txt csv mail ods odt"));
    // The text export is a plain text file, no dot-matrix printer's.
    for (const auto &exporter : ReportExporters())
        if (exporter->Extension() == QLatin1String("txt"))
            EXPECT_EQ(exporter->Description(), QStringLiteral("文本文件"));

    for (const auto &exporter : ReportExporters()) {
        if (exporter->Extension().isEmpty())
            continue; // e-mail: below
        SCOPED_TRACE(exporter->Description().toStdString());
        const auto check = checks.find(exporter->Extension());
        ASSERT_NE(check, checks.end()) << "no read-back for this filter";
        // The picture exporters put a page number into the given name, so the checks work with the
        // returned names and not with the one passed in.
        const QStringList files = exporter->Export(report, dir.filePath(QStringLiteral("doc.") + exporter->Extension()),
                                                   QStringLiteral("进货单"));
        ASSERT_FALSE(files.isEmpty());
        check->second(files);
        // The directory "missing" is never created, so the file can't be opened. An exporter must
        // report that with an Exception, or the user would believe that the file was saved.
        EXPECT_THROW(
            exporter->Export(report, dir.filePath(QStringLiteral("missing/doc.") + exporter->Extension()), QString()),
            Exception);
    }
}

// Puts a shell script named xdg-email on the PATH and runs the mail exporter against it, once for
// each way the program can end. The script records its arguments, which shows what the exporter
// asked for without starting a mail program.
TEST(ReportExport, EMailAttachesAPdfThroughXdgEmail)
{
    // One empty page is enough, because only the attachment's name and its PDF signature are
    // checked.
    PreparedReport report;
    report.pages.resize(1);
    // bin holds the script; empty stays empty and plays the PATH on which no xdg-email exists.
    QTemporaryDir bin, empty;
    ASSERT_TRUE(bin.isValid() && empty.isValid());
    const QByteArray path = qgetenv("PATH");
    struct Case {
        const char *what;
        int exitCode; // -1: no xdg-email on the path
        QString error; // part of the message; empty: no error
    };
    const Case cases[] = {
        {"sent", 0, QString()},
        {"no mail program", 3, QStringLiteral("桌面没有设置邮件程序")},
        {"fails", 4, QStringLiteral("xdg-email返回4）：no luck")},
        {"missing", -1, QStringLiteral("没有找到xdg-email")},
    };
    // begin() and end() come from separate calls, so ReportExporters() has to return the same
    // container each time, not a copy.
    const auto found = std::find_if(ReportExporters().begin(), ReportExporters().end(),
                                    [](const auto &e) { return e->Extension().isEmpty(); });
    ASSERT_NE(found, ReportExporters().end());
    const ReportExporter *mail = found->get();
    const QString args = bin.filePath(QStringLiteral("args"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the arguments recorded by the case before, so that a run which never reaches the
        // script can't pass on old ones.
        QFile::remove(args);
        const QString fake = bin.filePath(QStringLiteral("xdg-email"));
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes one argument per line into the args file, prints a line to stderr and ends with
        // the case's exit code. For exit code 4 the error message has to quote that stderr line.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(args) + "'\necho 'no luck' >&2\nexit "
                     + QByteArray::number(c.exitCode) + "\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The whole PATH is replaced, not extended, so an xdg-email installed on the machine can't
        // be found. The script itself manages without one: /bin/sh is given in full, and printf
        // and echo are built into the shell.
        qputenv("PATH", QFile::encodeName(c.exitCode < 0 ? empty.path() : bin.path()));
        QString attached, error;
        try {
            attached = mail->Export(report, QString(), QStringLiteral("进货单/001")).value(0);
        } catch (const Exception &e) {
            error = e.message();
        }
        // Put back before the expectations, so later cases and tests start from the real PATH.
        qputenv("PATH", path);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            // The title's slash would split the file name into directories, so it becomes an
            // underscore there: 进货单/001 is attached as 进货单_001.pdf. The subject keeps the slash.
            EXPECT_TRUE(attached.endsWith(QStringLiteral("/进货单_001.pdf"))) << attached.toStdString();
            EXPECT_TRUE(readAll(attached).startsWith("%PDF"));
            // The exact list matters: the options in this order, and the attachment given by the
            // same path that Export returned.
            EXPECT_EQ(QString::fromUtf8(readAll(args)).split(u'\n', Qt::SkipEmptyParts),
                      (QStringList{QStringLiteral("--subject"), QStringLiteral("进货单/001"),
                                   QStringLiteral("--attach"), attached}));
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        }
    }
}

// Every line of a 200-line document reaches every file a user may choose
// instead of paper: on A4, and on A5 upright with a format wider than the
// paper and a line whose wrapped name makes its row taller.
TEST(ReportExport, EveryLineReachesEveryFile)
{
    // Twelve short words, so the text can break at many places; each word is looked up singly, and
    // it doesn't matter where a line ended.
    const QString wrapped = QStringLiteral("WA WB WC WD WE WF WG WH WI WJ WK WL");
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "A5 upright" : "A4");
        ClientDataSet header, lines;
        fillDocument(header, lines, 200);
        ReportFormat format = documentFormat();
        if (narrow) {
            // The third line gets the long name in place of its G3, which is why the search below
            // leaves out n = 3 in the narrow case.
            lines.SetRecNo(3);
            lines.Edit();
            lines.FieldByName(u"ID").SetAsString(wrapped);
            lines.Post();
            ReportPage &p = format.pages[0];
            p.width = 148;
            p.height = 210;
            // 190 mm are more than A5's 148, so this object makes the format wider than its paper.
            // Only the object named Id wraps; the others are set not to.
            p.bands[0].objects[0].width = 190;
            for (ReportObject &o : p.bands[2].objects)
                o.wordWrap = o.name == u"Id";
        }
        ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport report = engine.Prepare();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const auto file = [&](const char *extension) {
            return dir.filePath(QStringLiteral("doc.") + QLatin1String(extension));
        };
        std::map<QString, QSet<QString>> texts; // what each file holds, cell by cell or word by word
        // Splits at white space and commas into a set of whole words. G1 must therefore appear as
        // itself and isn't found inside G11 or G119. The comma separates CSV fields, but it also
        // cuts grouped numbers in two.
        const auto words = [](const QString &text) {
            const QStringList list = text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
            return QSet<QString>(list.begin(), list.end());
        };
        ExportCsv(report, file("csv"));
        texts[QStringLiteral("csv")] = words(QString::fromUtf8(readAll(file("csv"))));
        ExportText(report, file("txt"));
        texts[QStringLiteral("txt")] = words(QString::fromUtf8(readAll(file("txt"))));
        ExportXlsx(report, file("xlsx"));
        for (const QString &key : readWorkbook(file("xlsx"), dir).value(QStringLiteral("cells")).toObject().keys())
            texts[QStringLiteral("xlsx")] += words(key);
        ExportSpreadsheetXml(report, file("xml"));
        // The loop runs over a member of a temporary SheetRead; binding the range to it keeps the
        // whole temporary alive until the loop ends.
        for (const auto &[text, cells] : readSpreadsheetXml(readAll(file("xml"))).cells)
            texts[QStringLiteral("xml")] += words(text);
        ExportOds(report, file("ods"));
        for (const auto &[text, cells] :
             readOdsContent(readPackage(file("ods"), dir).value(QStringLiteral("content")).toString()).cells)
            texts[QStringLiteral("ods")] += words(text);
        ExportOdt(report, file("odt"));
        int tables = 0;
        for (const QString &p :
             odtParagraphs(readPackage(file("odt"), dir).value(QStringLiteral("content")).toString(), tables))
            texts[QStringLiteral("odt")] += words(p);
        ExportHtml(report, file("html"));
        // Turning angle brackets into spaces separates the tags from the text, so <td>G1</td>
        // yields the word G1. Tag names land in the set as well, which harms no lookup.
        texts[QStringLiteral("html")] =
            words(QString::fromUtf8(readAll(file("html"))).replace(u'<', u' ').replace(u'>', u' '));
        for (const auto &[kind, held] : texts) {
            SCOPED_TRACE(kind.toStdString());
            for (int n = 1; n <= 200; ++n) {
                if (narrow && n == 3)
                    continue;
                EXPECT_TRUE(held.contains(QStringLiteral("G%1").arg(n))) << n;
            }
            if (narrow)
                for (const QString &w : words(wrapped))
                    EXPECT_TRUE(held.contains(w)) << qPrintable(w);
            // 1 + 2 + … + 200 is 20100, printed without grouping in the quantity's total.
            EXPECT_TRUE(held.contains(QStringLiteral("20100"))) << "the total";
        }
    }
}

// A sheet its readers would cut is refused, and no file is left: the XML
// spreadsheet holds 65,536 rows of 256 columns, the OpenDocument
// spreadsheet 1,048,576 rows of 16,384 columns, a cell 32,767 characters.
TEST(ReportExport, SpreadsheetsRefuseWhatTheirReadersWouldCut)
{
    // Builds a sheet of the wanted size with few items: a top row with one item per column, then
    // one item per further row in the first column. 65,537 rows by 1 column take 65,537 items.
    // Items touch edge to edge, so no gap adds a row or column.
    const auto sheet = [](int rows, int columns, qsizetype textLength) {
        PreparedReport r;
        PreparedPage &page = r.pages.emplace_back();
        const auto add = [&](double left, double top, const QString &text) {
            PreparedItem &i = page.items.emplace_back();
            i.rect = QRectF(left, top, 1, 0.1);
            i.text = text;
        };
        for (int c = 0; c < columns; ++c)
            add(c, 0, QStringLiteral("C"));
        for (int row = 1; row < rows; ++row)
            add(0, row * 0.1, QStringLiteral("R"));
        // Replaces the first item's text. There is such an item only if columns is at least 1,
        // which holds for the cases below.
        if (textLength > 0)
            page.items.front().text = QString(textLength, u'x');
        return r;
    };
    using Export = void (*)(const PreparedReport &, const QString &);
    struct Case {
        const char *what;
        Export write;
        int rows, columns;
        qsizetype textLength;
        QString refusal; // empty: written
    };
    const QString xml = QStringLiteral("XML电子表格"), ods = QStringLiteral("OpenDocument电子表格");
    // The cases go in pairs, the largest size that must be written and the next one that must be
    // refused, so a limit that is off by one fails on one side or the other.
    const Case cases[] = {
        {"xml: rows the sheet holds", ExportSpreadsheetXml, 65536, 1, 0, QString()},
        {"xml: a row too many", ExportSpreadsheetXml, 65537, 1, 0, QStringLiteral("报表的行太多，不能输出到") + xml},
        {"xml: columns the sheet holds", ExportSpreadsheetXml, 1, 256, 0, QString()},
        {"xml: a column too many", ExportSpreadsheetXml, 1, 257, 0, QStringLiteral("报表的列太多，不能输出到") + xml},
        {"xml: a text a cell holds", ExportSpreadsheetXml, 1, 1, 32767, QString()},
        {"xml: a text too long", ExportSpreadsheetXml, 1, 1, 32768,
         QStringLiteral("报表的文字“xxxxxxxxxxxxxxxxxxxx…”太长，不能输出到") + xml
             + QStringLiteral("：一个单元格最多32767个字符")},
        {"ods: columns the sheet holds", ExportOds, 1, 16384, 0, QString()},
        {"ods: a column too many", ExportOds, 1, 16385, 0, QStringLiteral("报表的列太多，不能输出到") + ods},
        {"ods: a text a cell holds", ExportOds, 1, 1, 32767, QString()},
        {"ods: a text too long", ExportOds, 1, 1, 32768, QStringLiteral("太长，不能输出到") + ods},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QStringLiteral("doc"));
        // The cases share one file name. Without this, a file from a case that was written would
        // still be there when a refused case checks that none exists.
        QFile::remove(file);
        QString error;
        try {
            c.write(sheet(c.rows, c.columns, c.textLength), file);
        } catch (const Exception &e) {
            error = e.message();
        }
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_TRUE(QFile::exists(file));
        } else {
            // Only part of the message is compared; the ODS case for a long text leaves out its
            // beginning, where the text is quoted.
            EXPECT_TRUE(error.contains(c.refusal)) << error.toStdString();
            EXPECT_FALSE(QFile::exists(file)) << "no half-written file";
        }
    }
}
