/*
 * Runs the report engine over small data sets in memory and checks the pages, texts and positions
 * it prepares, and then the exports, the stored form of a format, the formatting of values and the
 * tables with sizes across. A test typically fills data sets, builds a format, calls Prepare and
 * looks items up by object name. The parts of a table carry the table's name as a prefix, as in
 * "Grid.Cell3" or "Lines.HJ3_1". Failed expressions are reported through the prompt service, so an
 * empty list of prompts means that the scripts ran without errors.
 */
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportFormat.h"
#include "client/reports/ReportRender.h"
#include "client/reports/tests/ReportEngineFixture.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Compression.h"
#include "foundation/Exception.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendix;
using namespace quendix::test;

namespace {

// Line n is "Gn" with quantity n and amount 1.5 n, so every expected text can be worked out from
// the line numbers.
TEST_F(ReportEngineTest, DocumentOverManyLinesGivesPagesSumsAndPageCount)
{
    ClientDataSet header, lines;
    fillDocument(header, lines, 250);
    lines.Last(); // the window's cursor does not decide where printing starts
    const ReportFormat format = documentFormat();
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    const PreparedReport r = engine.Prepare();

    ASSERT_EQ(r.pages.size(), 5u);
    // "Page 1 of 5" cannot be printed before the last page is laid out, hence a second pass.
    EXPECT_TRUE(engine.TwoPass());
    // The first page also carries the title and holds three lines fewer than a full one; the last
    // takes the remaining 49 of the 250.
    const std::vector<size_t> rowsPerPage = {48, 51, 51, 51, 49};
    int first = 1;
    for (int page = 0; page < 5; ++page) {
        const auto ids = r.find(page, QStringLiteral("Id"));
        // An ASSERT, because front() just below must not be called on an empty list.
        ASSERT_EQ(ids.size(), rowsPerPage[static_cast<size_t>(page)]) << "page " << page + 1;
        EXPECT_EQ(ids.front()->text, QStringLiteral("G%1").arg(first));
        EXPECT_EQ(onlyText(r, page, QStringLiteral("PageNo")), QStringLiteral("第%1页/共5页").arg(page + 1));
        const int last = first + static_cast<int>(rowsPerPage[static_cast<size_t>(page)]) - 1;
        EXPECT_EQ(onlyText(r, page, QStringLiteral("PageQty")),
                  QStringLiteral("本页 %1").arg((first + last) * (last - first + 1) / 2));
        EXPECT_EQ(r.find(page, QStringLiteral("Head")).size(), 1u);
        first = last + 1;
    }
    EXPECT_EQ(r.findAll(QStringLiteral("Title")).size(), 1u);
    EXPECT_EQ(onlyText(r, 0, QStringLiteral("Title")), QStringLiteral("进货单 JH0001"));
    EXPECT_EQ(r.find(4, QStringLiteral("Amount")).back()->text, QStringLiteral("375.00"));
    // 250 * 251 / 2 = 31375 pieces, and 1.5 times that is 47,062.50.
    EXPECT_EQ(onlyText(r, 4, QStringLiteral("SumQty")), QStringLiteral("合计 31375"));
    EXPECT_EQ(onlyText(r, 4, QStringLiteral("SumAmount")), QStringLiteral("47,062.50"));
    EXPECT_EQ(onlyText(r, 4, QStringLiteral("Count")), QStringLiteral("250行"));
    // The line number runs on over the pages and does not start again on each.
    EXPECT_EQ(r.find(4, QStringLiteral("Line")).back()->text, QStringLiteral("250"));
    // The footer follows the last line; the page footer sits at the bottom.
    EXPECT_DOUBLE_EQ(r.find(4, QStringLiteral("SumQty"))[0]->rect.top(),
                     r.find(4, QStringLiteral("Id")).back()->rect.top() + 5);
    // The paper's height less the 10 mm margin and the footer's own 8 mm.
    EXPECT_DOUBLE_EQ(r.find(0, QStringLiteral("PageNo"))[0]->rect.top(), 297 - 10 - 8);
    EXPECT_TRUE(prompts->askedTexts().isEmpty()) << prompts->askedTexts().join(u'\n').toStdString();
    // Printing has to put the cursor back on the last line, where the test had left it.
    EXPECT_EQ(lines.RecNo(), 250);
}

// A window's header holds a page of documents, sorted its own way: the
// report prints the one the window stands on, before and after a band over
// the page and after the lines.
TEST_F(ReportEngineTest, HeaderFieldsReadTheCallersCurrentRow)
{
    ClientDataSet header, lines;
    fillDocument(header, lines, 3);
    // Makes three documents in the header, since fillDocument has already written JH0001.
    for (const char *number : {"JH0002", "JH0003"}) {
        header.Append();
        header.FieldByName(u"DJBH").SetAsString(QString::fromLatin1(number));
        header.Post();
    }
    header.MergeChangeLog();
    // The field is named a second time as a descending one, so JH0003 comes first under this
    // index.
    header.AddIndex({QStringLiteral("BYNUMBER"), QStringLiteral("DJBH"), QStringLiteral("DJBH")});
    header.SetIndexName(QStringLiteral("BYNUMBER"));
    ASSERT_TRUE(header.Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("JH0003"))));
    // Confirms the descending order: the last document added is record 1.
    ASSERT_EQ(header.RecNo(), 1);

    ReportFormat format = documentFormat();
    ReportPage &p = format.pages.front();
    // Put in right after the title, so the band has run through all header rows before the later
    // bands read a header field.
    p.bands.insert(p.bands.begin() + 1,
                   band(BandType::MasterData, 5,
                        {text(QStringLiteral("Each"), 0, 40, QStringLiteral("[BSORDER.\"DJBH\"]"))},
                        QStringLiteral("BSORDER")));
    p.bands.push_back(
        band(BandType::ReportSummary, 5, {text(QStringLiteral("After"), 0, 40, QStringLiteral("[BSORDER.\"DJBH\"]"))}));
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    const PreparedReport r = engine.Prepare();
    EXPECT_EQ(onlyText(r, 0, QStringLiteral("Title")), QStringLiteral("进货单 JH0003"));
    EXPECT_EQ(onlyText(r, 0, QStringLiteral("After")), QStringLiteral("JH0003"));
    // A band over the header runs over every row in their natural order.
    QStringList each;
    for (const PreparedItem *i : r.find(0, QStringLiteral("Each")))
        each << i->text;
    // Ascending, although the window's index sorts the other way: the band does not follow that
    // index.
    EXPECT_EQ(each, (QStringList{QStringLiteral("JH0001"), QStringLiteral("JH0002"), QStringLiteral("JH0003")}));
    // The window gets both its row and its sorting back after printing.
    EXPECT_EQ(header.RecNo(), 1);
    EXPECT_EQ(header.IndexName(), QStringLiteral("BYNUMBER"));
}

// The script functions every format has: array bounds and the null test.
TEST_F(ReportEngineTest, ArrayBoundsAndNullInScripts)
{
    // One header row whose MEMO is never set, which gives the null for VarIsNull.
    ClientDataSet header;
    header.AddFieldDef(FieldDef{QStringLiteral("DJBH"), FieldType::ftString, 30});
    header.AddFieldDef(FieldDef{QStringLiteral("MEMO"), FieldType::ftString, 30});
    header.CreateDataSet();
    header.Append();
    header.FieldByName(u"DJBH").SetAsString(QStringLiteral("JH0001"));
    header.Post();
    struct Case {
        const char *text, *printed;
    };
    // The nested array is 3 by 2: the first dimension runs from 0 to 2 and the second ends at 1. A
    // field that has a text and the number 0 both count as not null.
    const Case cases[] = {
        {"[VarArrayLowBound([[1,2],[3,4],[5,6]], 1)]", "0"},  {"[VarArrayHighBound([[1,2],[3,4],[5,6]], 1)]", "2"},
        {"[VarArrayHighBound([[1,2],[3,4],[5,6]], 2)]", "1"}, {"[VarIsNull(BSORDER.\"MEMO\")]", "True"},
        {"[VarIsNull(BSORDER.\"DJBH\")]", "False"},           {"[VarIsNull(0)]", "False"},
    };
    ReportFormat format;
    ReportPage p;
    std::vector<ReportObject> objects;
    // One text object per case, named T0, T1 and so on. They lie on top of each other, which does
    // not matter since they are found by name.
    for (size_t i = 0; i < std::size(cases); ++i)
        objects.push_back(text(QStringLiteral("T%1").arg(i), 0, 40, QString::fromLatin1(cases[i].text)));
    p.bands.push_back(band(BandType::ReportTitle, 40, objects));
    format.pages.push_back(p);
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}});
    const PreparedReport r = engine.Prepare();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(onlyText(r, 0, QStringLiteral("T%1").arg(i)), QString::fromLatin1(cases[i].printed)) << cases[i].text;
    EXPECT_TRUE(prompts->askedTexts().isEmpty()) << prompts->askedTexts().join(u'\n').toStdString();
}

TEST_F(ReportEngineTest, PdfExportReadsBackAsText)
{
    // Reading the file back needs an outside program, so the test is skipped where that is not
    // installed.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    ClientDataSet header, lines;
    fillDocument(header, lines, 250);
    const ReportFormat format = documentFormat();
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    const PreparedReport r = engine.Prepare();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
    ExportPdf(r, pdf, QStringLiteral("进货单"));

    QProcess p;
    // The final "-" sends the text to standard output; -layout keeps words that stand side by side
    // on one line.
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends each page with a form feed, the last one too, so five pages give five.
    EXPECT_EQ(out.count(u'\f'), 5) << "one form feed per page";
    // Samples from the first and the last page; the Chinese ones also show that the characters can
    // be read back as text.
    for (const QString &expected :
         {QStringLiteral("进货单 JH0001"), QStringLiteral("第1页/共5页"), QStringLiteral("第5页/共5页"),
          QStringLiteral("G250"), QStringLiteral("合计 31375"), QStringLiteral("47,062.50")})
        EXPECT_TRUE(out.contains(expected)) << expected.toStdString();
}

// The rows of a CSV file as Python's csv module reads them.
std::vector<QStringList> csvRows(const QString &FileName)
{
    QProcess p;
    // The empty newline argument keeps Python from translating line ends, so a lone carriage
    // return reaches the csv reader. JSON then carries the cells back without a second round of
    // quoting.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], "
                            "encoding='utf-8', newline='')))))"),
             FileName});
    // Any failure gives an empty list, and the caller's check of the row count reports it.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    std::vector<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        rows.push_back(cells);
    }
    return rows;
}

// An empty cell must still take up its column, otherwise the cells after it would slide under the
// wrong titles.
TEST_F(ReportEngineTest, CsvRowsHaveEveryColumnSoSumsStayUnderTheirTitles)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    ClientDataSet header, lines;
    fillDocument(header, lines, 2);
    lines.First();
    lines.Edit();
    // Leaves the code of the first line empty, in the middle of its row.
    lines.FieldByName(u"ID").SetAsString(QString());
    lines.Post();
    // A line break of a carriage return alone stays in its cell.
    lines.Next();
    lines.Edit();
    lines.FieldByName(u"ID").SetAsString(QStringLiteral("G2\rX"));
    lines.Post();
    ReportFormat format = documentFormat();
    // A reference into the format, so the titles assigned next change what the engine prints.
    ReportBand &pageHeader = format.pages[0].bands[1];
    pageHeader.objects = {text(QStringLiteral("H1"), 0, 10, QStringLiteral("序号")),
                          text(QStringLiteral("H2"), 10, 30, QStringLiteral("编码")),
                          text(QStringLiteral("H3"), 40, 30, QStringLiteral("数量")),
                          text(QStringLiteral("H4"), 70, 30, QStringLiteral("金额"))};
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("doc.csv"));
    ExportCsv(engine.Prepare(), file);

    const std::vector<QStringList> rows = csvRows(file);
    // Columns start at 0, 10, 40, 60 (the page number's neighbour) and 70 mm.
    const std::vector<QStringList> expected = {
        {QStringLiteral("进货单 JH0001"), {}, {}, {}, {}},
        {QStringLiteral("序号"), QStringLiteral("编码"), QStringLiteral("数量"), {}, QStringLiteral("金额")},
        {QStringLiteral("1"), {}, QStringLiteral("1"), {}, QStringLiteral("1.50")},
        {QStringLiteral("2"), QStringLiteral("G2\rX"), QStringLiteral("2"), {}, QStringLiteral("3.00")},
        {QStringLiteral("2行"), {}, QStringLiteral("合计 3"), {}, QStringLiteral("4.50")},
        {QStringLiteral("第1页/共1页"), {}, {}, QStringLiteral("本页 3"), {}},
    };
    // Stops on a wrong number of rows, since the loop uses the same index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        // The width is compared before the cells: five are expected in each row, even where the
        // text ends early.
        ASSERT_EQ(rows[r].size(), expected[r].size()) << r << ": " << rows[r].join(u'|').toStdString();
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(rows[r][c], expected[r][c]) << "row " << r << " column " << c;
    }
}

TEST_F(ReportEngineTest, OtherExportsWriteEveryPage)
{
    ClientDataSet header, lines;
    // The first page holds 48 lines, so 60 make two pages and each export has a page break to deal
    // with.
    fillDocument(header, lines, 60);
    const ReportFormat format = documentFormat();
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    const PreparedReport r = engine.Prepare();
    ASSERT_EQ(r.pages.size(), 2u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QStringList images = ExportImages(r, dir.filePath(QStringLiteral("doc.png")), 50);
    ASSERT_EQ(images.size(), 2);
    // Reads the second file back, which shows that it is a valid image and not just a name in the
    // list.
    QImage page2(images[1]);
    EXPECT_FALSE(page2.isNull());
    // 210 mm at 50 dots per inch are 210 * 50 / 25.4, about 413 pixels; one pixel is allowed for
    // rounding.
    EXPECT_NEAR(page2.width(), 210 * 50 / 25.4, 1);

    ExportCsv(r, dir.filePath(QStringLiteral("doc.csv")));
    QFile csv(dir.filePath(QStringLiteral("doc.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(rows.contains(QStringLiteral("1,G1,1,,1.50"))) << rows.mid(0, 4).join(u'|').toStdString();
    // 60 * 61 / 2 = 1830 and 1.5 times that is 2,745.00. The comma in the amount is why that cell
    // is quoted.
    EXPECT_TRUE(rows.contains(QStringLiteral("60行,,合计 1830,,\"2,745.00\"")));

    ExportHtml(r, dir.filePath(QStringLiteral("doc.html")), QStringLiteral("a<b"));
    QFile html(dir.filePath(QStringLiteral("doc.html")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString h = QString::fromUtf8(html.readAll());
    EXPECT_EQ(h.count(QStringLiteral("class=\"page\"")), 2);
    // The title goes into the page's markup, so its "<" has to be written as an entity.
    EXPECT_TRUE(h.contains(QStringLiteral("<title>a&lt;b</title>")));

    // The folder does not exist; the caller has to learn of the failure by an exception.
    EXPECT_THROW(ExportCsv(r, dir.filePath(QStringLiteral("missing/doc.csv"))), Exception);
}

TEST_F(ReportEngineTest, StoredFormatRoundTripsAndKeepsUnknownProperties)
{
    // Each level holds a property that the loader does not know: future, paperBin, keepTogether,
    // shadow and, inside the font, charset. Saving must not drop them.
    const QByteArray stored = R"({"version":1,"future":{"a":1},"pages":[{"width":100,"height":50,"margins":[5,5,5,5],
        "paperBin":3,"bands":[{"type":"MasterData","dataSet":"T","height":6,"keepTogether":true,
        "objects":[{"type":"Text","name":"M","text":"[T.\"A\"]","shadow":2,"font":{"family":"Arial","size":12,"charset":134}}]}]}]})";
    for (bool compressed : {false, true}) {
        ReportFormat f = ReportFormat::load(stored);
        f.compressed = compressed;
        // Changes a known property between loading and saving, as the designer would, while the
        // unknown ones have to survive beside it.
        f.pages[0].bands[0].objects[0].left = 12.5;
        const QByteArray saved = f.save();
        // Plain formats are JSON and begin with a brace; a compressed one must not, and loading
        // has to recognise which of the two it gets.
        EXPECT_EQ(saved.startsWith('{'), !compressed);
        const ReportFormat again = ReportFormat::load(saved);
        EXPECT_EQ(again.compressed, compressed);
        EXPECT_EQ(again.pages[0].bands[0].objects[0].left, 12.5);
        EXPECT_EQ(again.pages[0].bands[0].objects[0].font.family, QStringLiteral("Arial"));
        EXPECT_EQ(again.extra.value(QStringLiteral("future")).toObject().value(QStringLiteral("a")).toInt(), 1);
        EXPECT_EQ(again.pages[0].extra.value(QStringLiteral("paperBin")).toInt(), 3);
        EXPECT_TRUE(again.pages[0].bands[0].extra.value(QStringLiteral("keepTogether")).toBool());
        const ReportObject &obj = again.pages[0].bands[0].objects[0];
        EXPECT_EQ(obj.extra.value(QStringLiteral("shadow")).toInt(), 2);
        // What is unknown inside the font is kept under "font" in the object's extra, next to the
        // family that was read.
        EXPECT_EQ(obj.extra.value(QStringLiteral("font")).toObject().value(QStringLiteral("charset")).toInt(), 134);
    }
}

TEST_F(ReportEngineTest, EmptyAndDamagedFormats)
{
    ReportFormat f;
    // No bytes at all is a valid, empty format and not an error: the call succeeds without a
    // message.
    EXPECT_TRUE(LoadReportOrShowError(QByteArray(), f));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_TRUE(prompts->askedTexts().isEmpty());

    // Real saved data, so that the cut and damaged cases below start out like a proper format.
    const QByteArray good = documentFormat().save();
    struct Case {
        const char *what;
        QByteArray data;
    };
    const Case cases[] = {
        {"not JSON", QByteArrayLiteral("\x01\x02garbage")},
        {"cut short", good.left(good.size() / 2)},
        {"damaged zlib", QByteArrayLiteral("QRZ1") + DeflateBytes(good).left(20)},
        {"newer version", QByteArrayLiteral(R"({"version":99,"pages":[]})")},
        {"unknown band", QByteArrayLiteral(R"({"version":1,"pages":[{"bands":[{"type":"Nothing"}]}]})")},
    };
    for (const Case &c : cases) {
        prompts->clear();
        // Filled before every case, so that isEmpty afterwards shows that a failed load clears the
        // old content.
        f = documentFormat();
        EXPECT_FALSE(LoadReportOrShowError(c.data, f)) << c.what;
        EXPECT_TRUE(f.isEmpty()) << c.what;
        ASSERT_EQ(prompts->asked().size(), 1u) << c.what;
        EXPECT_EQ(prompts->asked()[0].kind, ScriptedPromptService::Kind::Error);
        EXPECT_TRUE(prompts->asked()[0].text.startsWith(ReportLoadErrorText)) << c.what;
        // Longer than the general sentence, so a reason for the failure has to follow it.
        EXPECT_GT(prompts->asked()[0].text.size(), ReportLoadErrorText.size()) << c.what;
    }
    // An empty report prepares to no pages and prints nothing.
    ReportEngine engine(ReportFormat(), {});
    EXPECT_TRUE(engine.Prepare().pages.empty());
}

TEST_F(ReportEngineTest, ScriptVariablesAndFormats)
{
    ClientDataSet header, lines;
    fillDocument(header, lines, 3);
    ReportFormat f;
    f.script = QStringLiteral("function twice(x) { return x * 2; }");
    // The variable is an expression that calls the script's own function, so printing [Doubled]
    // goes through the variable, the function and the field.
    f.variables.push_back(ReportVariable{
        QStringLiteral("单据"), QStringLiteral("Doubled"), QStringLiteral("twice(BSITEM.\"QUANTITY\")"), {}});
    ReportPage p;
    p.endless = true;
    ReportObject hidden = text(QStringLiteral("Hidden"), 40, 20, QStringLiteral("[BSITEM.\"QUANTITY\" - 2]"));
    // Over the three lines this gives -1, 0 and 1. The zero in the middle is to be left blank,
    // which tells hideZeros apart from an empty result.
    hidden.hideZeros = true;
    p.bands.push_back(
        band(BandType::MasterData, 5,
             {text(QStringLiteral("Var"), 0, 20, QStringLiteral("[Doubled]")),
              text(QStringLiteral("Js"), 20, 20, QStringLiteral("[BSITEM.FieldByName('ID').AsString + '!']")), hidden,
              text(QStringLiteral("Bad"), 60, 20, QStringLiteral("[nosuch(1)]"))},
             QStringLiteral("BSITEM")));
    f.pages.push_back(p);
    ReportEngine engine(f, {{QStringLiteral("BSITEM"), &lines}});
    const PreparedReport r = engine.Prepare();
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_DOUBLE_EQ(r.pages[0].height, 10 + 15 + 10); // an endless page is as long as its bands
    const auto texts = [&](const QString &name) {
        QStringList out;
        for (const PreparedItem *i : r.find(0, name))
            out.append(i->text);
        return out.join(u'|');
    };
    EXPECT_EQ(texts(QStringLiteral("Var")), QStringLiteral("2|4|6"));
    EXPECT_EQ(texts(QStringLiteral("Js")), QStringLiteral("G1!|G2!|G3!"));
    EXPECT_EQ(texts(QStringLiteral("Hidden")), QStringLiteral("-1||1"));
    // Three empty texts joined by two bars: the failing expression prints nothing but does not
    // stop the lines.
    EXPECT_EQ(texts(QStringLiteral("Bad")), QStringLiteral("||"));
    // A failing expression is reported once, not once per line.
    ASSERT_EQ(prompts->asked().size(), 1u);
    EXPECT_TRUE(prompts->asked()[0].text.contains(QStringLiteral("nosuch")));
}

// Calls the formatting function directly, without an engine or a data set.
TEST(ReportValueFormat, DisplayFormats)
{
    struct Case {
        Variant value;
        const char *format;
        bool hideZeros;
        const char *expected;
    };
    // Some results are easy to get wrong: -0.004 rounds to 0.00 without a minus sign, and -12.345
    // rounds away from zero to -12.35. "#.##" drops the leading zero of 0.5. In a date the
    // fraction .5625 is 13.5 hours, hence 13:30, and "mm" after the hour means minutes. In the
    // yes/no format the text for false comes first.
    const Case cases[] = {
        {Variant(*Decimal::fromString(QStringLiteral("1234.5"))), "#,##0.00", false, "1,234.50"},
        {Variant(*Decimal::fromString(QStringLiteral("-0.004"))), "0.00", false, "0.00"},
        {Variant(*Decimal::fromString(QStringLiteral("-12.345"))), "0.00", false, "-12.35"},
        {Variant(*Decimal::fromString(QStringLiteral("3.1"))), "#.####", false, "3.1"},
        {Variant(*Decimal::fromString(QStringLiteral("0.5"))), "#.##", false, ".5"},
        {Variant(*Decimal::fromString(QStringLiteral("12"))), "￥#,##0.00元", false, "￥12.00元"},
        {Variant(0), "0.00", true, ""},
        {Variant(0), "", false, "0"},
        {Variant(1234567.125), "#,##0.000", false, "1,234,567.125"},
        {Variant(QStringLiteral("7.5")), "0.00", false, "7.50"},
        {Variant(QStringLiteral("abc")), "0.00", false, "abc"},
        {Variant::fromDate(39701.5625), "yyyy\"年\"m\"月\"d\"日\"", false, "2008年9月10日"},
        {Variant::fromDate(39701.5625), "yyyy-m-d h:mm", false, "2008-9-10 13:30"},
        {Variant::fromDate(39701), "", false, "2008-09-10"},
        {Variant::null(), "0.00", false, ""},
        {Variant(true), "否,是", false, "是"},
        {Variant(false), "否,是", false, "否"},
    };
    // The formats and results hold characters beyond ASCII, so they are read as UTF-8.
    for (const Case &c : cases)
        EXPECT_EQ(FormatReportValue(c.value, QString::fromUtf8(c.format), c.hideZeros), QString::fromUtf8(c.expected))
            << c.format;
}

// Goods IDs style/colour/size over 3 colours x 6 sizes; each (colour, size)
// appears on two source lines with quantities that add up.
void fillSizeLines(ClientDataSet &lines)
{
    lines.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 50});
    lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
    lines.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
    lines.CreateDataSet();
    const QStringList colours = {QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
    const QStringList sizes = {QStringLiteral("S"),  QStringLiteral("M"),   QStringLiteral("L"),
                               QStringLiteral("XL"), QStringLiteral("2XL"), QStringLiteral("3XL")};
    // Two passes keep the two lines of one colour and size 18 lines apart, so merging has to work
    // on lines that are not neighbours.
    for (int pass = 0; pass < 2; ++pass) {
        for (int c = 0; c < 3; ++c) {
            for (int s = 0; s < 6; ++s) {
                lines.Append();
                lines.FieldByName(u"ID").SetAsString(QStringLiteral("K100/") + colours[c] + u'/' + sizes[s]);
                // colour c+1, size s+1: 10(c+1) + (s+1) in all, split 1 : rest
                const int total = 10 * (c + 1) + s + 1;
                // Colour 01 in size S totals 11: 1 in the first pass and 10 in the second.
                lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(pass == 0 ? 1 : total - 1));
                // The 2 comes in the first pass only, so six sizes give an amount of 12 per
                // colour.
                lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(pass == 0 ? 2 : 0));
                lines.Post();
            }
        }
    }
    // A size in no layer adds nothing to the size cells but still merges.
    lines.Append();
    // Belongs to colour 01, whose quantity grows from 81 to 181 and whose amount grows from 12 to
    // 17.
    lines.FieldByName(u"ID").SetAsString(QStringLiteral("K100/01/XXS"));
    lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(100));
    lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(5));
    lines.Post();
}

ReportObject crossView(int recordCount)
{
    ReportObject o;
    o.type = ReportObject::Type::CrossView;
    o.name = QStringLiteral("Grid");
    CrossViewProps &v = o.cross;
    v.dataSet = QStringLiteral("BSITEM");
    // The number of rows a page of the table is filled up to, with the total row counted in.
    v.recordCount = recordCount;
    const auto col = [](const QString &header, const QString &cell, CrossColumn::Kind kind) {
        CrossColumn c;
        c.header = header;
        c.cell = cell;
        c.kind = kind;
        return c;
    };
    // The goods ID holds style, colour and size in one text. The style column names the field, and
    // the colour column beside it needs no expression of its own.
    v.columns.push_back(col(QStringLiteral("款号"), QStringLiteral("[BSITEM.\"ID\"]"), CrossColumn::Kind::Style));
    v.columns.push_back(col(QStringLiteral("颜色"), QString(), CrossColumn::Kind::Colour));
    // This one column is spread into a cell for each size position, six with the layers used here.
    CrossColumn number =
        col(QStringLiteral("尺码"), QStringLiteral("[BSITEM.\"QUANTITY\"]"), CrossColumn::Kind::Number);
    number.isTotal3 = true;
    number.width = 60;
    v.columns.push_back(number);
    CrossColumn qty = col(QStringLiteral("数量"), QStringLiteral("[BSITEM.\"QUANTITY\"]"), CrossColumn::Kind::None);
    // Of these columns, quantity alone has a page total, so the amount stays blank in that row.
    qty.isTotal2 = qty.isTotal3 = true;
    v.columns.push_back(qty);
    CrossColumn amount = col(QStringLiteral("金额"), QStringLiteral("[BSITEM.\"AMOUNT\"]"), CrossColumn::Kind::None);
    amount.isTotal3 = true;
    amount.extra.insert(QStringLiteral("grandTotalText"), QString());
    v.columns.push_back(amount);
    // The word printed in the first column of the grand-total row.
    v.columns[0].extra.insert(QStringLiteral("grandTotalText"), QStringLiteral("总计"));
    return o;
}

PreparedReport prepareCross(const ReportObject &view, ClientDataSet &lines, ReportEngine **keep = nullptr,
                            const QString &script = {})
{
    // Static, because a caller may be given a pointer to the engine and use it after this function
    // returns. The next call replaces the engine, and earlier pointers are then no longer valid.
    static std::unique_ptr<ReportEngine> engine;
    static ReportFormat f;
    // The format lives on between calls too, so it starts empty each time.
    f = ReportFormat();
    f.script = script;
    ReportPage p;
    // A text below the view reads its sums through the script.
    ReportBand b =
        band(BandType::ReportSummary, 10,
             {view, text(QStringLiteral("AfterGrid"), 0, 40, QStringLiteral("[Grid.Columns[3].SumValue3]"))});
    // Places the text directly below the table's designed height; it has to print after the table,
    // or its sum would not be there yet.
    b.objects[1].top = view.top + view.height;
    p.bands.push_back(b);
    f.pages.push_back(p);
    engine = std::make_unique<ReportEngine>(f, std::vector<ReportDataSet>{{QStringLiteral("BSITEM"), &lines}});
    // Gives the sizes in two layers and has to be set before Prepare. XL stands fourth in the
    // first layer and first in the second, which the expected sums rely on.
    engine->SetSizeLayerSource([] {
        return QStringList{QStringLiteral("第0层=S;M;L;XL;2XL;3XL"), QStringLiteral("童装=XL;130")};
    });
    PreparedReport r = engine->Prepare();
    if (keep)
        *keep = engine.get();
    return r;
}

QStringList rowTexts(const PreparedReport &r, int page, const QString &part)
{
    // The texts of one row kind, row by row, cells joined by ",".
    std::map<double, QStringList> rows;
    // Cells of one row share the same top, so the map gathers them into rows and sorts these from
    // top to bottom.
    for (const PreparedItem &i : r.pages[static_cast<size_t>(page)].items) {
        // Matches by prefix: "Cell" takes in Cell0, Cell1 and the rest of that row.
        if (i.name.startsWith(QStringLiteral("Grid.") + part))
            rows[i.rect.top()].append(i.text);
    }
    QStringList out;
    for (const auto &[y, cells] : rows)
        out.append(cells.join(u','));
    return out;
}

TEST_F(ReportEngineTest, CrossViewSpreadsSizesAndTotals)
{
    ClientDataSet lines;
    fillSizeLines(lines);
    ReportEngine *engine = nullptr;
    const PreparedReport r = prepareCross(crossView(20), lines, &engine);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(rowTexts(r, 0, QStringLiteral("Size")),
              QStringList({QStringLiteral("S,M,L,XL,2XL,3XL"), QStringLiteral("XL,130,,,,")}));
    // One row per colour: sizes S..3XL, then the quantity and amount sums.
    // "XL" is in both layers, so it also adds at the second layer's first
    // position; the XXS line adds to the totals only.
    const QStringList cells = rowTexts(r, 0, QStringLiteral("Cell"));
    ASSERT_EQ(cells.size(), 3);
    // In the first size cell S has 11 and XL from the second layer adds 14, which makes 25. The
    // row's quantity of 181 is not the sum of its size cells: it counts XL once and has the 100 of
    // XXS added.
    EXPECT_EQ(cells[0], QStringLiteral("K100,01,25,12,13,14,15,16,181,17"));
    // 21 + 24 = 45 in the first cell, and 21 to 26 add up to 141.
    EXPECT_EQ(cells[1], QStringLiteral("K100,02,45,22,23,24,25,26,141,12"));
    EXPECT_EQ(cells[2], QStringLiteral("K100,03,65,32,33,34,35,36,201,12"));
    const QStringList totals = rowTexts(r, 0, QStringLiteral("HJ3_"));
    ASSERT_EQ(totals.size(), 1);
    // Each column summed over the three rows: 25 + 45 + 65 = 135, 181 + 141 + 201 = 523 and 17 +
    // 12 + 12 = 41.
    EXPECT_EQ(totals[0], QStringLiteral("总计,,135,66,69,72,75,78,523,41"));
    // Padded to 20 rows including the grand-total row.
    EXPECT_EQ(rowTexts(r, 0, QStringLiteral("Empty")).size(), 16);
    const CrossViewSums &sums = engine->CrossSums().at(QStringLiteral("Grid"));
    // The size cells of the grand total together, 135 + 66 + 69 + 72 + 75 + 78. It differs from
    // the 523 below, because XL is in it twice and XXS not at all.
    EXPECT_EQ(sums.sumValue3[2], Decimal::fromInt(495));
    EXPECT_EQ(sums.sumValue3[3], Decimal::fromInt(523));
    EXPECT_EQ(sums.sumValue3[4], Decimal::fromInt(41));
    // Read by the script expression in the text below the table, so it agrees with the sums the
    // engine hands out.
    EXPECT_EQ(onlyText(r, 0, QStringLiteral("AfterGrid")), QStringLiteral("523"));
}

// Two tables one above the other in a band, and a text below both: as the
// upper table grows with its rows the others move down with it.
TEST_F(ReportEngineTest, TablesInOneBandDoNotOverlapWhenOneGrows)
{
    ClientDataSet lines;
    fillSizeLines(lines);
    // Designed at 0 to 12 mm and 14 to 26 mm, with the text at 30, which gives the gaps of 2 and 4
    // mm checked at the end.
    ReportObject upper = crossView(8), lower = crossView(10);
    upper.height = 12;
    // A name of its own, so that the items of the two tables can be told apart by prefix.
    lower.name = QStringLiteral("Lower");
    lower.top = 14;
    lower.height = 12;
    ReportFormat f;
    ReportPage p;
    // The text is listed first although it stands lowest, so what moves down has to be decided by
    // position and not by list order.
    p.bands.push_back(band(BandType::ReportSummary, 40,
                           {text(QStringLiteral("Below"), 0, 40, QStringLiteral("以下空白")), upper, lower}));
    p.bands[0].objects[0].top = 30;
    f.pages.push_back(p);
    ReportEngine engine(f, {{QStringLiteral("BSITEM"), &lines}});
    const PreparedReport r = engine.Prepare();
    ASSERT_EQ(r.pages.size(), 1u);
    // The starting values lie outside any real position, so the first item found replaces them.
    double upperBottom = 0, lowerTop = 1e9, lowerBottom = 0;
    for (const PreparedItem &i : r.pages[0].items) {
        if (i.name.startsWith(QStringLiteral("Grid.")))
            upperBottom = std::max(upperBottom, i.rect.bottom());
        if (i.name.startsWith(QStringLiteral("Lower."))) {
            lowerTop = std::min(lowerTop, i.rect.top());
            lowerBottom = std::max(lowerBottom, i.rect.bottom());
        }
    }
    // Eight rows and a header of 6 mm each: far below its designed 12 mm.
    EXPECT_GT(upperBottom - 10, 12 * 3);
    // The gap of 2 mm between the tables and of 4 mm to the text are kept.
    EXPECT_NEAR(lowerTop, upperBottom + 2, 0.01);
    const auto below = r.find(0, QStringLiteral("Below"));
    ASSERT_EQ(below.size(), 1u);
    EXPECT_NEAR(below[0]->rect.top(), lowerBottom + 4, 0.01);
}

// A column title of several lines makes the title row taller: the size
// layers stay under the size column's title, and no row starts over it.
TEST_F(ReportEngineTest, ATableTitleOfSeveralLinesMakesItsRowTaller)
{
    for (const bool sizes : {false, true}) {
        SCOPED_TRACE(sizes ? "a size table" : "a plain table");
        ClientDataSet lines;
        fillSizeLines(lines);
        ReportObject view = crossView(20);
        // With no kinds set, the same columns make a plain table without size layers.
        if (!sizes)
            for (CrossColumn &c : view.cross.columns)
                c.kind = CrossColumn::Kind::None;
        // The size column's own title in a size table.
        const int column = sizes ? 2 : 3;
        // Three lines of text in a row that is otherwise 6 mm high.
        view.cross.columns[column].header = QStringLiteral("数量\n（件）\n合计");
        const PreparedReport r = prepareCross(view, lines);
        ASSERT_FALSE(r.pages.empty());
        const auto title = r.find(0, QStringLiteral("Grid.Col%1").arg(column));
        ASSERT_EQ(title.size(), 1u);
        // The title's box must be at least as high as its text needs; the 0.01 allows for
        // rounding.
        EXPECT_GE(title[0]->rect.height() + 0.01, TextHeightOf(*title[0]));
        // The titles end level, the two size layers below the size title.
        const double bottom = title[0]->rect.bottom() + (sizes ? 12 : 0);
        for (const PreparedItem &i : r.pages[0].items)
            if (i.name.startsWith(QLatin1String("Grid.Col")))
                EXPECT_NEAR(i.rect.bottom(), i.name == title[0]->name ? title[0]->rect.bottom() : bottom, 0.01)
                    << qPrintable(i.name);
        // Size rows are there in the size table and missing from the plain one.
        EXPECT_EQ(r.find(0, QStringLiteral("Grid.Size0")).empty(), !sizes);
        for (const char *layer : {"Grid.Size0", "Grid.Size1"})
            for (const PreparedItem *i : r.find(0, QString::fromLatin1(layer))) {
                EXPECT_NEAR(i->rect.height(), 6, 0.01);
                EXPECT_GE(i->rect.top(), title[0]->rect.bottom() - 0.01);
            }
        const auto cells = r.find(0, QStringLiteral("Grid.Cell3"));
        ASSERT_FALSE(cells.empty());
        // The first row of data begins exactly where the whole title row ends.
        EXPECT_NEAR(cells.front()->rect.top(), bottom, 0.01);
    }
}

TEST_F(ReportEngineTest, CrossViewBreaksPagesAfterRecordCount)
{
    ClientDataSet lines;
    fillSizeLines(lines);
    // Three rows to a page, total rows included, so the three colours do not fit on one page.
    ReportObject view = crossView(3);
    const PreparedReport r = prepareCross(view, lines);
    // Two data rows and the page total per page, then the last row, padding
    // and the grand total.
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(rowTexts(r, 0, QStringLiteral("Cell")).size(), 2);
    EXPECT_EQ(rowTexts(r, 0, QStringLiteral("HJ2_")).size(), 1);
    // 181 + 141 = 322 for the two rows of this page. The amount after it is blank because that
    // column has no page total.
    EXPECT_TRUE(rowTexts(r, 0, QStringLiteral("HJ2_"))[0].endsWith(QStringLiteral(",322,")));
    EXPECT_EQ(rowTexts(r, 1, QStringLiteral("Cell")).size(), 1);
    EXPECT_EQ(rowTexts(r, 1, QStringLiteral("Col")).size(), 0) << "the header is on the first page only";
    // One data row, one row of padding and the grand total again make three.
    EXPECT_EQ(rowTexts(r, 1, QStringLiteral("Empty")).size(), 1);
    EXPECT_EQ(rowTexts(r, 1, QStringLiteral("HJ3_")).size(), 1);
    // Later pages start where the header stood.
    const auto firstHeader = r.find(0, QStringLiteral("Grid.Col0"));
    ASSERT_FALSE(firstHeader.empty());
    // Looks for the highest item of the page, whichever kind of row it belongs to.
    double top2 = 1e9;
    for (const PreparedItem &i : r.pages[1].items)
        top2 = std::min(top2, i.rect.top());
    EXPECT_DOUBLE_EQ(top2, firstHeader[0]->rect.top());
}

// The format's script sets up a table before it prints: the header on every
// page, a column left out; its sums are there after it printed.
TEST_F(ReportEngineTest, ScriptsSetUpATableBeforeItPrints)
{
    ClientDataSet lines;
    fillSizeLines(lines);
    // The script's last statement reads a sum before anything has printed; that must not raise an
    // error, which the empty prompt list at the end confirms.
    const PreparedReport r =
        prepareCross(crossView(3), lines, nullptr,
                     QStringLiteral("Grid.NewPageShowTitle = true; Grid.Columns[4].Visible = false;"
                                    " var before = Grid.Columns[3].SumValue3;"));
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_FALSE(rowTexts(r, 1, QStringLiteral("Col")).empty()) << "the header on the second page too";
    const QStringList cells = rowTexts(r, 0, QStringLiteral("Cell"));
    ASSERT_FALSE(cells.isEmpty());
    // The same row as in the test of the totals, but without the amount of 17 at its end.
    EXPECT_EQ(cells[0], QStringLiteral("K100,01,25,12,13,14,15,16,181"));
    // The sum read after printing covers both pages.
    EXPECT_EQ(onlyText(r, 1, QStringLiteral("AfterGrid")), QStringLiteral("523"));
    EXPECT_TRUE(prompts->askedTexts().isEmpty()) << prompts->askedTexts().join(u'\n').toStdString();
}

} // namespace

// Wherever a table stands, each page holds what fits above its footer: a
// page-total row closes every full page, the page header prints once a
// page, and a text below the table follows its grand total.
TEST_F(ReportEngineTest, TablesBreakWhereThePageEnds)
{
    struct Case {
        const char *what;
        BandType tableBand;
        double titleHeight; // 0: no title band
        bool endless;
        const char *firstId = nullptr; // the first line's name, when not G1
    };
    // Of the 50 mm of body, a title of 38 leaves 12 mm, two rows of 6; a title of 20 leaves 30 mm,
    // five rows.
    const Case cases[] = {
        {"in the title itself", BandType::ReportTitle, 0, false},
        {"below a title that leaves no room for its first rows", BandType::ReportSummary, 38, false},
        {"below a title that leaves room for its first rows", BandType::ReportSummary, 20, false},
        {"below a title that leaves room for a first row until it grows", BandType::ReportSummary, 20, false,
         "G1\nA\nB\nC\nD\nE\nF"},
        {"on a roll", BandType::ReportSummary, 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet header, lines;
        fillDocument(header, lines, 12);
        // An ID of seven lines makes the first row much taller than 6 mm, so room for an ordinary
        // row is not enough for it.
        if (c.firstId) {
            lines.First();
            lines.Edit();
            lines.FieldByName(u"ID").SetAsString(QString::fromUtf8(c.firstId));
            lines.Post();
        }
        // 80 mm high, 10 mm margins, a 5 mm page header and footer: 50 mm
        // of body, eight rows of 6 mm.
        ReportPage p;
        p.height = 80;
        p.endless = c.endless;
        if (c.titleHeight > 0)
            p.bands.push_back(band(BandType::ReportTitle, c.titleHeight,
                                   {text(QStringLiteral("Title"), 0, 50, QStringLiteral("标题"))}));
        p.bands.push_back(band(BandType::PageHeader, 5, {text(QStringLiteral("Head"), 0, 50, QStringLiteral("页眉"))}));
        ReportObject below = text(QStringLiteral("Below"), 0, 50, QStringLiteral("以下空白"));
        // The table is designed 12 mm high, so a gap of 2 mm lies between it and this text.
        below.top = 14;
        p.bands.push_back(band(c.tableBand, 14, {lineTable(), below}));
        p.bands.push_back(
            band(BandType::PageFooter, 5,
                 {text(QStringLiteral("PageNo"), 0, 50, QStringLiteral("第[Page#]页/共[TotalPages#]页"))}));
        ReportFormat f;
        f.pages.push_back(p);
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport r = engine.Prepare();
        ASSERT_FALSE(r.pages.empty());
        // A roll grows with its content and stays one page; on the fixed height each case has to
        // break.
        EXPECT_EQ(r.pages.size() == 1, c.endless);
        QStringList ids;
        for (size_t page = 0; page < r.pages.size(); ++page) {
            SCOPED_TRACE(page + 1);
            const PreparedPage &pp = r.pages[page];
            // Taken from the prepared page's own height, because a roll's height is known only
            // after layout.
            const double footerTop = pp.height - 10 - 5;
            // A title's table that breaks the first page leaves it before
            // the page header, which prints below the title.
            const bool titleBroke = page == 0 && c.tableBand == BandType::ReportTitle;
            EXPECT_EQ(r.find(static_cast<int>(page), QStringLiteral("Head")).size(), titleBroke ? 0u : 1u);
            EXPECT_EQ(onlyText(r, static_cast<int>(page), QStringLiteral("PageNo")),
                      QStringLiteral("第%1页/共%2页").arg(page + 1).arg(r.pages.size()));
            int pageTotals = 0;
            // Remembers how many lines were printed so far, which tells later whether this page
            // held any.
            const qsizetype before = ids.size();
            for (const PreparedItem &i : pp.items) {
                // The page number stands in the footer itself, so the limit does not apply to it.
                if (i.name == u"PageNo")
                    continue;
                EXPECT_LE(i.rect.bottom(), footerTop + 1e-6) << qPrintable(i.name + u' ' + i.text);
                if (i.name == u"Lines.Cell0")
                    ids << i.text;
                // Adds 1 for the quantity cell of a page-total row, so the sum counts those rows.
                pageTotals += i.name == u"Lines.HJ2_1";
            }
            // A page total is due where lines were printed and more pages follow. The last page
            // has the grand total instead, and a page with the title alone has neither.
            EXPECT_EQ(pageTotals, ids.size() > before && page + 1 < r.pages.size() ? 1 : 0);
        }
        QStringList expected;
        for (int n = 1; n <= 12; ++n)
            expected << (n == 1 && c.firstId ? QString::fromUtf8(c.firstId) : QStringLiteral("G%1").arg(n));
        // Shows that no line is lost, repeated or moved at a page break.
        EXPECT_EQ(ids, expected);
        const auto total = r.findAll(QStringLiteral("Lines.HJ3_1"));
        ASSERT_EQ(total.size(), 1u);
        // 1 to 12 add up to 78, and a single grand total is printed however many pages there are.
        EXPECT_EQ(total[0]->text, QStringLiteral("78"));
        // The text below the table: on the last page, under the grand total.
        const auto after = r.find(static_cast<int>(r.pages.size()) - 1, QStringLiteral("Below"));
        ASSERT_EQ(after.size(), 1u);
        // Below its table the text keeps the designed 2 mm, measured from the grand total and not
        // from the designed height.
        EXPECT_NEAR(after[0]->rect.top(), total[0]->rect.bottom() + 2, 1e-6);
    }
}

// A format whose band no page can hold (read from a file, or stored before
// the designer refused such bands) says so when it prints.
TEST_F(ReportEngineTest, ABandNoPageHoldsIsNamedWhenPrinting)
{
    ReportPage p;
    // 100 mm less two margins of 10 leaves 80, which a band of 90 cannot fit into.
    p.height = 100;
    p.bands.push_back(band(BandType::ReportTitle, 90, {text(QStringLiteral("Title"), 0, 50, QStringLiteral("标题"))}));
    // The message names the band by its kind and by this name.
    p.bands.back().name = QStringLiteral("Title");
    ReportFormat f;
    f.pages.push_back(p);
    ReportEngine engine(f, {});
    const PreparedReport r = engine.Prepare();
    // The report is still prepared as one page; the band is reported and does not end in an
    // endless run of new pages.
    EXPECT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(
        prompts->askedTexts(),
        QStringList{QStringLiteral("区域“报表标题”（Title）高90毫米，一页纸除去边距、页眉和页脚只剩80毫米，打印不下")});
}
