#include "client/reports/OpenDocumentExport.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportExporter.h"
#include "client/reports/ReportRender.h"
#include "client/reports/SpreadsheetXmlExport.h"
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
    ClientDataSet header, lines;
    fillDocument(header, lines, 119);
    ReportFormat format = documentFormat();
    ReportObject &head = format.pages[0].bands[1].objects[0];
    head.font.bold = true;
    head.frame.left = head.frame.top = head.frame.right = head.frame.bottom = true;
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    return engine.Prepare();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of an RTF document: escapes decoded, control words dropped,
// paragraph and line ends as line breaks.
QString rtfPlainText(const QByteArray &rtf)
{
    QString out;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{' || c == '}' || c == '\n' || c == '\r')
            continue;
        if (c != '\\') {
            out += QLatin1Char(c);
            continue;
        }
        const char n = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
        if (n == '\\' || n == '{' || n == '}') {
            out += QLatin1Char(n);
            ++i;
            continue;
        }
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
            if (j < rtf.size() && rtf[j] == ' ')
                ++j;
        }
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

// Runs Script over the file at Path and reads the JSON it prints.
QJsonObject runReader(const char *Script, const QString &Path, const QTemporaryDir &Dir)
{
    const QString script = Dir.filePath(QStringLiteral("read.py"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Script) < 0)
        return {};
    f.close();
    QProcess p;
    // The Debian python, where python3-openpyxl is installed.
    p.start(QStringLiteral("/usr/bin/python3"), {script, Path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject readWorkbook(const QString &path, const QTemporaryDir &dir)
{
    return runReader(kReadWorkbook, path, dir);
}

QJsonObject cell(const QJsonObject &book, const QString &value, int index = 0)
{
    return book.value(QStringLiteral("cells")).toObject().value(value).toArray().at(index).toObject();
}

// What python's zipfile reads from an OpenDocument package: the first
// entry, whether it is stored, the media type and content.xml.
const char kReadPackage[] = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
first = z.infolist()[0]
print(json.dumps({"first": first.filename, "stored": first.compress_type == zipfile.ZIP_STORED,
                  "mimetype": z.read("mimetype").decode(), "content": z.read("content.xml").decode()}))
)";

QJsonObject readPackage(const QString &path, const QTemporaryDir &dir)
{
    return runReader(kReadPackage, path, dir);
}

// A cell of a spreadsheet read back: where it is, its value and type, and
// what its style says.
struct SheetCellRead {
    int row = 0, col = 0;
    QString type, value, text;
    QString numberFormat; // XML: the style's format; ODS: "<decimals>/<grouping>"
    bool bold = false;
};

struct SheetRead {
    std::map<QString, std::vector<SheetCellRead>> cells; // by text
    int breaks = 0;
    const SheetCellRead *find(const QString &text, size_t i = 0) const
    {
        const auto it = cells.find(text);
        return it == cells.end() || it->second.size() <= i ? nullptr : &it->second[i];
    }
};

// Runs Step with each start element's name and attributes, in document order.
template<class Step> void eachStartElement(QXmlStreamReader &r, Step &&step)
{
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement)
            step(r.name(), r.attributes());
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
}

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
            style = a.value(QLatin1String("ss:ID")).toString();
        } else if (name == u"NumberFormat") {
            formats.insert(style, a.value(QLatin1String("ss:Format")).toString());
        } else if (name == u"Font" && a.value(QLatin1String("ss:Bold")) == u"1") {
            bold.insert(style);
        } else if (name == u"Row") {
            ++row;
        } else if (name == u"Cell") {
            col = a.value(QLatin1String("ss:Index")).toInt();
            cellStyle = a.value(QLatin1String("ss:StyleID")).toString();
        } else if (name == u"Data") {
            type = a.value(QLatin1String("ss:Type")).toString();
            const QString text = r.readElementText();
            out.cells[text].push_back({row, col, type, text, text, formats.value(cellStyle), bold.contains(cellStyle)});
        } else if (name == u"RowBreak") {
            ++out.breaks;
        }
    });
    return out;
}

SheetRead readOdsContent(const QString &content)
{
    SheetRead out;
    QHash<QString, QString> dataStyle, numbers;
    QSet<QString> breaking, bold;
    QXmlStreamReader r(content);
    QString style;
    int row = 0, col = 0;
    eachStartElement(r, [&](QStringView name, const QXmlStreamAttributes &a) {
        if (name == u"style" || name == u"number-style") {
            style = a.value(QLatin1String("style:name")).toString();
            if (name == u"style" && a.hasAttribute(QLatin1String("style:data-style-name")))
                dataStyle.insert(style, a.value(QLatin1String("style:data-style-name")).toString());
        } else if (name == u"number" && r.namespaceUri() == u"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0") {
            numbers.insert(style,
                           a.value(QLatin1String("number:decimal-places")).toString() + u'/'
                               + a.value(QLatin1String("number:grouping")).toString());
        } else if (name == u"table-row-properties" && a.value(QLatin1String("fo:break-before")) == u"page") {
            breaking.insert(style);
        } else if (name == u"text-properties" && a.value(QLatin1String("fo:font-weight")) == u"bold") {
            bold.insert(style);
        } else if (name == u"table-row") {
            ++row;
            col = 0;
            if (breaking.contains(a.value(QLatin1String("table:style-name")).toString()))
                ++out.breaks;
        } else if (name == u"covered-table-cell") {
            ++col;
        } else if (name == u"table-cell") {
            const int repeated = std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            const int at = ++col;
            col += repeated - 1;
            const QString cellStyle = a.value(QLatin1String("table:style-name")).toString();
            SheetCellRead c{row,
                            at,
                            a.value(QLatin1String("office:value-type")).toString(),
                            a.value(QLatin1String("office:value")).toString(),
                            {},
                            numbers.value(dataStyle.value(cellStyle)),
                            bold.contains(cellStyle)};
            QString text;
            while (!(r.readNext() == QXmlStreamReader::EndElement && r.name() == u"table-cell") && !r.atEnd()) {
                if (r.isStartElement() && r.name() == u"p")
                    text += r.readElementText(QXmlStreamReader::IncludeChildElements);
            }
            c.text = text;
            if (!text.isEmpty())
                out.cells[text].push_back(c);
        }
    });
    return out;
}

// The texts of an OpenDocument text's paragraphs, and its tables.
QStringList odtParagraphs(const QString &content, int &tables)
{
    QStringList out;
    tables = 0;
    QXmlStreamReader r(content);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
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
    EXPECT_EQ(sheet.breaks, 2);
    const SheetCellRead *title = sheet.find(QStringLiteral("进货单 JH0001"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->type, text);
    const SheetCellRead *amount = sheet.find(QStringLiteral("1.50"));
    if (!amount)
        amount = sheet.find(QStringLiteral("1.5"));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->type, number);
    EXPECT_EQ(amount->value, QStringLiteral("1.5"));
    EXPECT_EQ(amount->numberFormat, format);
    const SheetCellRead *sum = sheet.find(QStringLiteral("10,710.00"));
    if (!sum)
        sum = sheet.find(QStringLiteral("10710"));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->value, QStringLiteral("10710"));
    const SheetCellRead *head = sheet.find(QStringLiteral("编码"));
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->bold);
    const SheetCellRead *g1 = sheet.find(QStringLiteral("G1")), *g119 = sheet.find(QStringLiteral("G119")),
                        *page2 = sheet.find(QStringLiteral("第2页/共3页"));
    ASSERT_TRUE(g1 && g119 && page2);
    EXPECT_EQ(g1->col, g119->col);
    EXPECT_GT(g119->row, page2->row);
    EXPECT_NE(sheet.find(QStringLiteral("合计 7140")), nullptr);
}

void checkImages(const QStringList &files, const QString &extension)
{
    ASSERT_EQ(files.size(), 3) << extension.toStdString();
    EXPECT_TRUE(files[2].endsWith(QStringLiteral("doc_3.") + extension));
    for (const QString &file : files) {
        const QImage image(file);
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        // A4 at 150 dots per inch.
        EXPECT_NEAR(image.width(), 1240, 1) << file.toStdString();
        EXPECT_NEAR(image.height(), 1754, 1) << file.toStdString();
        EXPECT_GT(qGray(image.pixel(5, 5)), 250) << "white paper: " << file.toStdString();
    }
}

} // namespace

TEST(ReportExport, AThreePageReportReadsBackFromEveryFormat)
{
    const PreparedReport report = threePages();
    ASSERT_EQ(report.pages.size(), 3u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    using Check = std::function<void(const QStringList &files)>;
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
             EXPECT_EQ(rtf.count("\\sect\\sectd"), 2) << "one section per page";
             EXPECT_TRUE(rtf.contains("\\pgwsxn11906\\pghsxn16838")) << "A4 in twips";
             const QString text = rtfPlainText(rtf);
             for (const QString &expected :
                  {QStringLiteral("进货单 JH0001"), QStringLiteral("第1页/共3页"), QStringLiteral("第3页/共3页"),
                   QStringLiteral("G119"), QStringLiteral("合计 7140"), QStringLiteral("10,710.00")})
                 EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
         }},
        {QStringLiteral("txt"),
         [](const QStringList &f) {
             const QStringList lines = QString::fromUtf8(readAll(f[0])).split(QStringLiteral("\r\n"));
             ASSERT_EQ(lines.size(), 3 * 70 + 1) << "70 lines of 1/6 inch on each A4 page";
             EXPECT_TRUE(lines.last().isEmpty());
             const auto lineOf = [&](const QString &t) {
                 for (qsizetype i = 0; i < lines.size(); ++i) {
                     if (lines[i].contains(t))
                         return static_cast<int>(i);
                 }
                 return -1;
             };
             EXPECT_EQ(lineOf(QStringLiteral("第2页/共3页")) - lineOf(QStringLiteral("第1页/共3页")), 70);
             EXPECT_EQ(lineOf(QStringLiteral("第3页/共3页")) - lineOf(QStringLiteral("第2页/共3页")), 70);
             // Tenths of an inch from the paper's edge: 20 mm and 80 mm.
             const QString first = lines.value(lineOf(QStringLiteral(" G1 ")));
             EXPECT_EQ(first.indexOf(QStringLiteral("G1")), 8) << first.toStdString();
             EXPECT_EQ(first.indexOf(QStringLiteral("1.50")), 31) << first.toStdString();
             // The three Chinese characters of the title take two columns each.
             const QString title = lines.value(lineOf(QStringLiteral("JH0001")));
             EXPECT_EQ(TextColumns(title.left(title.indexOf(QStringLiteral("JH0001")))), 4 + 7) << title.toStdString();
         }},
        {QStringLiteral("xlsx"),
         [&dir](const QStringList &f) {
             const QJsonObject book = readWorkbook(f[0], dir);
             EXPECT_EQ(book.value(QStringLiteral("breaks")).toInt(), 2);
             EXPECT_EQ(cell(book, QStringLiteral("进货单 JH0001")).value(QStringLiteral("type")).toString(),
                       QStringLiteral("str"));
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
        EXPECT_TRUE(xml.contains("<?mso-application progid=\"Excel.Sheet\"?>"));
        checkSheet(readSpreadsheetXml(xml), QStringLiteral("String"), QStringLiteral("Number"),
                   QStringLiteral("#,##0.00"));
    };
    checks[QStringLiteral("ods")] = [&dir](const QStringList &f) {
        const QJsonObject package = readPackage(f[0], dir);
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
        for (const QString &expected :
             {QStringLiteral("进货单 JH0001"), QStringLiteral("第3页/共3页"), QStringLiteral("G119"),
              QStringLiteral("合计 7140"), QStringLiteral("10,710.00"), QStringLiteral("1.50")})
            EXPECT_TRUE(paragraphs.contains(expected)) << expected.toStdString();
    };
    for (const QString &picture :
         {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("tif"), QStringLiteral("gif")}) {
        checks[picture] = [picture](const QStringList &f) { checkImages(f, picture); };
    }

    // The preview's list: the fourteen filters, in their order.
    QStringList listed;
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
        const QStringList files = exporter->Export(report, dir.filePath(QStringLiteral("doc.") + exporter->Extension()),
                                                   QStringLiteral("进货单"));
        ASSERT_FALSE(files.isEmpty());
        check->second(files);
        EXPECT_THROW(
            exporter->Export(report, dir.filePath(QStringLiteral("missing/doc.") + exporter->Extension()), QString()),
            Exception);
    }
}

TEST(ReportExport, EMailAttachesAPdfThroughXdgEmail)
{
    PreparedReport report;
    report.pages.resize(1);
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
    const auto found = std::find_if(ReportExporters().begin(), ReportExporters().end(),
                                    [](const auto &e) { return e->Extension().isEmpty(); });
    ASSERT_NE(found, ReportExporters().end());
    const ReportExporter *mail = found->get();
    const QString args = bin.filePath(QStringLiteral("args"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(args);
        const QString fake = bin.filePath(QStringLiteral("xdg-email"));
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(args) + "'\necho 'no luck' >&2\nexit "
                     + QByteArray::number(c.exitCode) + "\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(c.exitCode < 0 ? empty.path() : bin.path()));
        QString attached, error;
        try {
            attached = mail->Export(report, QString(), QStringLiteral("进货单/001")).value(0);
        } catch (const Exception &e) {
            error = e.message();
        }
        qputenv("PATH", path);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_TRUE(attached.endsWith(QStringLiteral("/进货单_001.pdf"))) << attached.toStdString();
            EXPECT_TRUE(readAll(attached).startsWith("%PDF"));
            EXPECT_EQ(QString::fromUtf8(readAll(args)).split(u'\n', Qt::SkipEmptyParts),
                      (QStringList{QStringLiteral("--subject"), QStringLiteral("进货单/001"),
                                   QStringLiteral("--attach"), attached}));
        } else {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        }
    }
}

// The text file puts a line every 4.23 mm: rows closer than that, a wrapped
// name, a name with line breaks and one too long for its cell each keep
// every word and figure, none written over by the next row or cell.
TEST(ReportExport, TheTextFileKeepsEveryRowWhereTextsAreTallerThanItsLines)
{
    struct Case {
        const char *what;
        double rowHeight;
        QString name; // of line 3
        bool wrap;
    };
    const Case cases[] = {
        {"rows of 4 mm", 4, QStringLiteral("G3"), false},
        {"a wrapped name", 5, QStringLiteral("WA WB WC WD WE WF WG WH WI WJ WK WL"), true},
        {"a name with line breaks", 5, QStringLiteral("BA\nBB\nBC"), false},
        {"a name longer than its cell beside the quantity", 5, QStringLiteral("LA LB LC LD LE LF LG LH LI LJ LK LL"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet header, lines;
        fillDocument(header, lines, 40);
        lines.SetRecNo(3);
        lines.Edit();
        lines.FieldByName(u"ID").SetAsString(c.name);
        lines.Post();
        ReportFormat format = documentFormat();
        for (ReportBand &b : format.pages[0].bands) {
            if (b.type != BandType::MasterData)
                continue;
            b.height = c.rowHeight;
            for (ReportObject &o : b.objects) {
                o.height = c.rowHeight;
                o.wordWrap = c.wrap && o.name == u"Id";
            }
        }
        ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport report = engine.Prepare();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("doc.txt"));
        ExportText(report, file);
        const QString text = QString::fromUtf8(readAll(file));
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (int n = 1; n <= 40; ++n) {
            const QString amount =
                QStringLiteral("%1.%2").arg(n * 3 / 2).arg(n % 2 ? QStringLiteral("50") : QStringLiteral("00"));
            EXPECT_GE(words.count(amount), 1) << qPrintable(amount) << "\n" << qPrintable(text);
            if (n != 3)
                EXPECT_EQ(words.count(QStringLiteral("G%1").arg(n)), 1) << n << "\n" << qPrintable(text);
        }
        for (const QString &word : c.name.split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_EQ(words.count(word), 1) << qPrintable(word) << "\n" << qPrintable(text);
    }
}

// Every line of a 200-line document reaches every file a user may choose
// instead of paper: on A4, and on A5 upright with a format wider than the
// paper and a line whose wrapped name makes its row taller.
TEST(ReportExport, EveryLineReachesEveryFile)
{
    const QString wrapped = QStringLiteral("WA WB WC WD WE WF WG WH WI WJ WK WL");
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "A5 upright" : "A4");
        ClientDataSet header, lines;
        fillDocument(header, lines, 200);
        ReportFormat format = documentFormat();
        if (narrow) {
            lines.SetRecNo(3);
            lines.Edit();
            lines.FieldByName(u"ID").SetAsString(wrapped);
            lines.Post();
            ReportPage &p = format.pages[0];
            p.width = 148;
            p.height = 210;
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
            EXPECT_TRUE(held.contains(QStringLiteral("20100"))) << "the total";
        }
    }
}

// A sheet its readers would cut is refused, and no file is left: the XML
// spreadsheet holds 65,536 rows of 256 columns, the OpenDocument
// spreadsheet 1,048,576 rows of 16,384 columns, a cell 32,767 characters.
TEST(ReportExport, SpreadsheetsRefuseWhatTheirReadersWouldCut)
{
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
            EXPECT_TRUE(error.contains(c.refusal)) << error.toStdString();
            EXPECT_FALSE(QFile::exists(file)) << "no half-written file";
        }
    }
}

// A size table of many sizes prints its codes and figures smaller in their
// narrow columns; the text file, which cannot, keeps each one whole and
// apart from the next.
TEST(ReportExport, TheTextFileKeepsEverySizeCodeAndFigureOfAWideSizeTable)
{
    struct Case {
        const char *what;
        int sizes;
        QString (*code)(int);
        int quantity; // of the first size, the next ones one more
    };
    const Case cases[] = {
        {"24 sizes of seven characters", 24,
         [](int s) { return QStringLiteral("%1/%2A").arg(150 + 5 * s).arg(76 + 4 * s); }, 1000},
        {"24 sizes of four letters, figures of five digits", 24,
         [](int s) { return QStringLiteral("Z%1").arg(100 + s); }, 10000},
        {"6 sizes", 6, [](int s) { return QStringLiteral("%1/%2A").arg(150 + 5 * s).arg(76 + 4 * s); }, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList codes;
        for (int s = 0; s < c.sizes; ++s)
            codes << c.code(s);
        ClientDataSet lines;
        lines.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 50});
        lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
        lines.CreateDataSet();
        QStringList figures;
        for (int colour = 1; colour <= 2; ++colour) {
            int sum = 0;
            for (int s = 0; s < c.sizes; ++s) {
                const int quantity = c.quantity * colour + s;
                sum += quantity;
                figures << QString::number(quantity);
                lines.Append();
                lines.FieldByName(u"ID").SetAsString(QStringLiteral("K100/0%1/").arg(colour) + codes[s]);
                lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(quantity));
                lines.Post();
            }
            figures << QString::number(sum);
        }
        ReportObject grid;
        grid.type = ReportObject::Type::CrossView;
        grid.name = QStringLiteral("Grid");
        grid.width = 190;
        grid.height = 30;
        CrossViewProps &v = grid.cross;
        v.dataSet = QStringLiteral("BSITEM");
        v.recordCount = 20;
        const auto column = [](const QString &header, const QString &cell, CrossColumn::Kind kind, double width) {
            CrossColumn col;
            col.header = header;
            col.cell = cell;
            col.kind = kind;
            col.width = width;
            return col;
        };
        v.columns.push_back(
            column(QStringLiteral("款号"), QStringLiteral("[BSITEM.\"ID\"]"), CrossColumn::Kind::Style, 20));
        v.columns.push_back(column(QStringLiteral("颜色"), QString(), CrossColumn::Kind::Colour, 10));
        v.columns.push_back(
            column(QStringLiteral("尺码"), QStringLiteral("[BSITEM.\"QUANTITY\"]"), CrossColumn::Kind::Number, 140));
        CrossColumn sum =
            column(QStringLiteral("数量"), QStringLiteral("[BSITEM.\"QUANTITY\"]"), CrossColumn::Kind::None, 15);
        sum.isTotal2 = true;
        v.columns.push_back(sum);
        ReportFormat format;
        ReportPage page;
        page.bands.push_back(band(BandType::ReportSummary, 40, {grid}));
        format.pages.push_back(page);
        ReportEngine engine(format, {{QStringLiteral("BSITEM"), &lines}});
        engine.SetSizeLayerSource([&] { return QStringList{QStringLiteral("第0层=") + codes.join(u';')}; });
        const PreparedReport report = engine.Prepare();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("doc.txt"));
        ExportText(report, file);
        const QString text = QString::fromUtf8(readAll(file));
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString &word : codes + figures)
            EXPECT_EQ(words.count(word), 1) << qPrintable(word) << "\n" << qPrintable(text);
    }
}

// A figure printed right-aligned in its cell and a text printed from its
// cell's left edge beside it read as one word when no column lies between.
TEST(ReportExport, TheTextFileKeepsASpaceBetweenAFigureAndTheTextBesideIt)
{
    struct Cell {
        double left, width;
        QString text;
        Qt::Alignment align;
    };
    struct Case {
        const char *what;
        std::vector<Cell> cells;
    };
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter, left = Qt::AlignLeft | Qt::AlignVCenter;
    const Case cases[] = {
        {"a quantity before its unit", {{40, 30, QStringLiteral("12"), right}, {70, 20, QStringLiteral("件"), left}}},
        {"an amount before a name",
         {{0, 30, QStringLiteral("1,234.50"), right}, {30, 50, QStringLiteral("白色T恤 加大"), left}}},
        {"a figure as wide as its cell before a code",
         {{0, 20, QStringLiteral("12345678"), right}, {20, 30, QStringLiteral("K100"), left}}},
        {"a text as wide as its cell before a figure printed from the left",
         {{0, 20, QStringLiteral("白色恤衫"), left}, {20, 30, QStringLiteral("36"), left}}},
        {"figures side by side", {{0, 15, QStringLiteral("7"), right}, {15, 15, QStringLiteral("8.00"), left}}},
        {"names as wide as their cells",
         {{0, 20, QStringLiteral("白色恤衫"), left}, {20, 20, QStringLiteral("黑色长裤"), left}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PreparedReport report;
        PreparedPage page;
        QStringList expected;
        for (const Cell &cell : c.cells) {
            PreparedItem item;
            item.rect = QRectF(cell.left, 20, cell.width, 5);
            item.text = cell.text;
            item.align = cell.align;
            bool number = false;
            item.text.toDouble(&number);
            if (number)
                item.value = Variant(item.text.toDouble());
            page.items.push_back(item);
            expected += cell.text.split(u' ');
        }
        report.pages.push_back(page);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("doc.txt"));
        ExportText(report, file);
        const QString text = QString::fromUtf8(readAll(file));
        EXPECT_EQ(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts), expected)
            << qPrintable(text);
    }
}

// A reader copying or searching a PDF's text, or pdftotext, finds every
// character printed: emoji and Chinese characters past U+FFFF, which Qt's
// writer draws but leaves out of the text, a rare one no Chinese font here
// holds, and the space after each. Two pages, a bold line, a character twice.
TEST(ReportExport, APdfsTextHoldsEveryCharacterAndTheSpaceAfterIt)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    struct Line {
        QString text;
        bool bold;
    };
    const std::vector<std::vector<Line>> pages = {
        {{QStringLiteral("订单 😀 笑脸 end"), false},
         {QStringLiteral("衬衫 👕 T恤 👗 连衣裙"), false},
         {QStringLiteral("顾客 𠮷野 刘䶮 𪚥 先生"), false}},
        {{QStringLiteral("外套 🧥 加粗 😀 完"), true}, {QStringLiteral("😀😀 两个"), false}},
    };
    PreparedReport report;
    for (const auto &lines : pages) {
        PreparedPage page;
        double top = 20;
        for (const Line &line : lines) {
            PreparedItem item;
            item.rect = QRectF(20, top, 150, 8);
            item.text = line.text;
            item.font.family = QStringLiteral("宋体");
            item.font.size = 12;
            item.font.bold = line.bold;
            page.items.push_back(item);
            top += 10;
        }
        report.pages.push_back(page);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
    ExportPdf(report, pdf);
    for (size_t n = 0; n < pages.size(); ++n) {
        SCOPED_TRACE(n + 1);
        QProcess p;
        const QString page = QString::number(n + 1);
        p.start(
            pdftotext,
            {QStringLiteral("-raw"), QStringLiteral("-f"), page, QStringLiteral("-l"), page, pdf, QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QStringList read =
            QString::fromUtf8(p.readAllStandardOutput()).remove(u'\f').split(u'\n', Qt::SkipEmptyParts);
        QStringList expected;
        for (const Line &line : pages[n])
            expected << line.text;
        EXPECT_EQ(read.join(u'|').toStdString(), expected.join(u'|').toStdString());
    }
}

// A text of several lines (a memo, a name with a line break) keeps its
// lines in its own cell of the OpenDocument text: a row of more cells than
// the table has columns shows its first cell alone in a word processor.
TEST(ReportExport, TheOdtFileKeepsEveryLineOfATextInItsCell)
{
    ClientDataSet header, lines;
    fillDocument(header, lines, 5);
    lines.SetRecNo(2);
    lines.Edit();
    lines.FieldByName(u"ID").SetAsString(QStringLiteral("BA\nBB"));
    lines.Post();
    ReportFormat format = documentFormat();
    const QString memo = QStringLiteral("M1 备注第一行\nM2 第二行\r\nM3\nM4 最后一行");
    format.pages[0].bands[0].objects.push_back(text(QStringLiteral("Memo"), 0, 150, memo));
    format.pages[0].bands[0].objects.back().top = 6;
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    const PreparedReport report = engine.Prepare();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.odt"));
    ExportOdt(report, file);
    QXmlStreamReader r(readPackage(file, dir).value(QStringLiteral("content")).toString());
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    int columns = 0, taken = 0, row = 0;
    QStringList cells; // each cell's text, its lines and paragraphs on lines of their own
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement && r.namespaceUri() == table) {
            if (r.name() == u"table")
                columns = 0;
            else if (r.name() == u"table-column")
                columns += std::max(1, r.attributes().value(table, QStringLiteral("number-columns-repeated")).toInt());
            else if (r.name() == u"table-row")
                taken = 0, ++row;
            else if (r.name() == u"table-cell" || r.name() == u"covered-table-cell") {
                taken += std::max(1, r.attributes().value(table, QStringLiteral("number-columns-spanned")).toInt());
                EXPECT_LE(taken, columns) << "row " << row;
                cells << QString();
            }
        } else if (token == QXmlStreamReader::StartElement && !cells.isEmpty()) {
            if (r.name() == u"line-break" || (r.name() == u"p" && !cells.back().isEmpty()))
                cells.back() += u'\n';
        } else if (token == QXmlStreamReader::Characters && !r.isWhitespace() && !cells.isEmpty()) {
            cells.back() += r.text();
        }
    }
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_TRUE(cells.contains(QString(memo).remove(u'\r'))) << qPrintable(cells.join(u'|'));
    EXPECT_TRUE(cells.contains(QStringLiteral("BA\nBB"))) << qPrintable(cells.join(u'|'));
}

// What the OpenDocument text says of each text: the page it starts on
// (a table each, the later ones breaking to a new page), the columns'
// widths, the columns a text spans, its alignment, font and fill, and its
// spaces as the text holds them.
TEST(ReportExport, TheOdtFileKeepsEachTextsPlaceAndLook)
{
    struct Case {
        int page;
        QRectF rect;
        QString text;
        Qt::Alignment align;
        ReportFont font;
        QColor fill;
        int spanned; // columns
        const char *textAlign, *family, *size, *weight, *posture, *underline, *background;
    };
    const Case cases[] = {
        {1,
         QRectF(0, 0, 40, 5),
         QStringLiteral("编码 A1"),
         Qt::AlignLeft,
         {QStringLiteral("宋体"), 9, true, false, false},
         QColor(),
         1,
         "start",
         "宋体",
         "9pt",
         "bold",
         "normal",
         "",
         ""},
        {1,
         QRectF(40, 0, 60, 5),
         QStringLiteral("  两个  空格\t制表 "),
         Qt::AlignRight,
         {QStringLiteral("黑体"), 12.5, false, true, true},
         QColor(255, 255, 0),
         1,
         "end",
         "黑体",
         "12.5pt",
         "normal",
         "italic",
         "solid",
         "#ffff00"},
        {2,
         QRectF(0, 0, 100, 5),
         QStringLiteral("合计"),
         Qt::AlignHCenter,
         {QStringLiteral("宋体"), 16, false, false, false},
         QColor(),
         2,
         "center",
         "宋体",
         "16pt",
         "normal",
         "normal",
         "",
         ""},
    };
    PreparedReport report;
    report.pages.resize(2);
    for (const Case &c : cases) {
        PreparedItem &i = report.pages[c.page - 1].items.emplace_back();
        i.rect = c.rect;
        i.text = c.text;
        i.align = c.align | Qt::AlignVCenter;
        i.font = c.font;
        i.fill = c.fill;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("doc.odt"));
    ExportOdt(report, file);

    // Each style's properties by their qualified names; each text's cell.
    struct CellRead {
        int table = 0;
        QString cellStyle, paragraphStyle, text;
        int spanned = 1;
    };
    QHash<QString, QHash<QString, QString>> styles;
    QStringList tableStyles, columnStyles;
    std::map<QString, CellRead> cells;
    QXmlStreamReader r(readPackage(file, dir).value(QStringLiteral("content")).toString());
    QString style;
    CellRead cell;
    bool inParagraph = false, spaceAtEnd = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        const QXmlStreamAttributes a = r.attributes();
        if (token == QXmlStreamReader::StartElement) {
            spaceAtEnd = false;
            if (r.name() == u"style") {
                style = a.value(QLatin1String("style:name")).toString();
            } else if (r.name().endsWith(u"-properties")) {
                for (const QXmlStreamAttribute &attribute : a)
                    styles[style].insert(attribute.qualifiedName().toString(), attribute.value().toString());
            } else if (r.name() == u"table") {
                tableStyles << a.value(QLatin1String("table:style-name")).toString();
            } else if (r.name() == u"table-column" && tableStyles.size() == 1) {
                columnStyles << a.value(QLatin1String("table:style-name")).toString();
            } else if (r.name() == u"table-cell") {
                cell = {static_cast<int>(tableStyles.size()), a.value(QLatin1String("table:style-name")).toString(),
                        QString(), QString(),
                        std::max(1, a.value(QLatin1String("table:number-columns-spanned")).toInt())};
            } else if (r.name() == u"p") {
                cell.paragraphStyle = a.value(QLatin1String("text:style-name")).toString();
                inParagraph = true;
            } else if (r.name() == u"s") {
                cell.text += QString(std::max(1, a.value(QLatin1String("text:c")).toInt()), u' ');
            } else if (r.name() == u"tab") {
                cell.text += u'\t';
            }
        } else if (token == QXmlStreamReader::Characters && inParagraph) {
            // As a reader takes them: white space runs as one space, none at
            // the paragraph's start or end.
            QString text = r.text().toString().replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
            if (cell.text.isEmpty() && text.startsWith(u' '))
                text.remove(0, 1);
            cell.text += text;
            spaceAtEnd = text.endsWith(u' ');
        } else if (token == QXmlStreamReader::EndElement && r.name() == u"p") {
            if (spaceAtEnd)
                cell.text.chop(1);
            inParagraph = spaceAtEnd = false;
            if (!cell.text.isEmpty())
                cells[cell.text] = cell;
        }
    }
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();

    ASSERT_EQ(tableStyles.size(), 2);
    EXPECT_EQ(styles[tableStyles[0]].value(QStringLiteral("fo:break-before")), QString());
    EXPECT_EQ(styles[tableStyles[1]].value(QStringLiteral("fo:break-before")), QStringLiteral("page"));
    QStringList widths;
    for (const QString &column : columnStyles)
        widths << styles[column].value(QStringLiteral("style:column-width"));
    EXPECT_EQ(widths.join(u' '), QStringLiteral("40.00mm 60.00mm"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto it = cells.find(c.text);
        if (it == cells.end()) {
            QStringList read;
            for (const auto &[text, at] : cells)
                read << text;
            FAIL() << "read: " << qPrintable(read.join(u'|'));
        }
        const CellRead &read = it->second;
        EXPECT_EQ(read.table, c.page);
        EXPECT_EQ(read.spanned, c.spanned);
        const QHash<QString, QString> &p = styles[read.paragraphStyle];
        EXPECT_EQ(p.value(QStringLiteral("fo:text-align")), QLatin1String(c.textAlign));
        EXPECT_EQ(p.value(QStringLiteral("fo:font-family")), QString::fromUtf8(c.family));
        EXPECT_EQ(p.value(QStringLiteral("style:font-family-asian")), QString::fromUtf8(c.family));
        EXPECT_EQ(p.value(QStringLiteral("fo:font-size")), QLatin1String(c.size));
        EXPECT_EQ(p.value(QStringLiteral("fo:font-weight")), QLatin1String(c.weight));
        EXPECT_EQ(p.value(QStringLiteral("fo:font-style")), QLatin1String(c.posture));
        EXPECT_EQ(p.value(QStringLiteral("style:text-underline-style")), QLatin1String(c.underline));
        EXPECT_EQ(styles[read.cellStyle].value(QStringLiteral("fo:background-color")), QLatin1String(c.background));
    }
}
