// The exports whose text a reader takes as it stands: the text file, the
// PDF's text and the OpenDocument text.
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

// The text file puts a line every 4.23 mm: rows closer than that, a wrapped
// name, a name with line breaks and one too long for its cell each keep
// every word and figure, none written over by the next row or cell.
TEST(ReportExport, TheTextFileKeepsEveryRowWhereTextsAreTallerThanItsLines)
{
    // The row height goes to the band and its texts alike; the name replaces the ID of one record,
    // and wrap applies to the Id cell alone.
    struct Case {
        const char *what;
        double rowHeight;
        QString name; // of line 3
        bool wrap;
    };
    // Forty rows of 4 mm take 160 mm, which is under 38 lines of 4.23 mm, so placing each row at
    // its nearest line would put two rows on one line. The other cases keep 5 mm rows and strain a
    // single cell instead.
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
        // Record numbers count from 1, so this is the record that held G3. The field can be set
        // between Edit and Post.
        lines.SetRecNo(3);
        lines.Edit();
        lines.FieldByName(u"ID").SetAsString(c.name);
        lines.Post();
        ReportFormat format = documentFormat();
        for (ReportBand &b : format.pages[0].bands) {
            if (b.type != BandType::MasterData)
                continue;
            // The texts were made 5 mm high, so the band and its objects must change together;
            // otherwise the 4 mm case would still hold cells taller than their row.
            b.height = c.rowHeight;
            for (ReportObject &o : b.objects) {
                o.height = c.rowHeight;
                o.wordWrap = c.wrap && o.name == u"Id";
            }
        }
        // The engine gets pointers to the data sets, which therefore have to outlive Prepare. The
        // keys are the names the format's expressions use.
        ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport report = engine.Prepare();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("doc.txt"));
        ExportText(report, file);
        const QString text = QString::fromUtf8(readAll(file));
        // Splitting at white space ignores where a word stands but not what it touches: a figure
        // run into its neighbour becomes a different word and is no longer found.
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (int n = 1; n <= 40; ++n) {
            // The amount 1.5 n in whole numbers: n = 3 gives 9 / 2 = 4 and an odd n, so 4.50; n =
            // 4 gives 6.00. The largest, 60.00, needs no thousands separator.
            const QString amount =
                QStringLiteral("%1.%2").arg(n * 3 / 2).arg(n % 2 ? QStringLiteral("50") : QStringLiteral("00"));
            EXPECT_GE(words.count(amount), 1) << qPrintable(amount) << "\n" << qPrintable(text);
            if (n != 3)
                EXPECT_EQ(words.count(QStringLiteral("G%1").arg(n)), 1) << n << "\n" << qPrintable(text);
        }
        // The pattern matches line breaks as well as spaces, so one check serves the wrapped name
        // and the one with breaks. The words within each name differ, hence one of each.
        for (const QString &word : c.name.split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_EQ(words.count(word), 1) << qPrintable(word) << "\n" << qPrintable(text);
    }
}

// A size table of many sizes prints its codes and figures smaller in their
// narrow columns; the text file, which cannot, keeps each one whole and
// apart from the next.
TEST(ReportExport, TheTextFileKeepsEverySizeCodeAndFigureOfAWideSizeTable)
{
    // The code is a plain function pointer, which a lambda without captures converts to.
    struct Case {
        const char *what;
        int sizes;
        QString (*code)(int);
        int quantity; // of the first size, the next ones one more
    };
    // The first generator runs from 150/76A at s = 0 to 265/168A at s = 23. With 140 mm for the
    // sizes, 24 of them have less than 6 mm each, while 6 have over 23 mm, so the last case is the
    // roomy one.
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
        // Collects the figures expected in the file: one for each size, then the row's sum. The
        // count of one below works because they all differ, also between the two colours.
        QStringList figures;
        for (int colour = 1; colour <= 2; ++colour) {
            int sum = 0;
            for (int s = 0; s < c.sizes; ++s) {
                // With a first quantity of 11, colour 1 gets 11 to 16 with the sum 81, and colour
                // 2 gets 22 to 27 with the sum 147.
                const int quantity = c.quantity * colour + s;
                sum += quantity;
                figures << QString::number(quantity);
                lines.Append();
                // The ID carries style, colour and size parted by slashes, as in K100/01/150/76A.
                // The size code may hold a slash itself, and the test expects it back as one word.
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
        // A reference into the grid, so the columns added through it belong to the grid. All of
        // this has to be done before the grid is copied into its band.
        CrossViewProps &v = grid.cross;
        v.dataSet = QStringLiteral("BSITEM");
        v.recordCount = 20;
        // Sets the four properties the columns here differ in; the rest keep their defaults.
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
        // No expression of its own: the colour is a part of the ID that the style column names.
        v.columns.push_back(column(QStringLiteral("颜色"), QString(), CrossColumn::Kind::Colour, 10));
        v.columns.push_back(
            column(QStringLiteral("尺码"), QStringLiteral("[BSITEM.\"QUANTITY\"]"), CrossColumn::Kind::Number, 140));
        // Uses the same expression as the size column, but isTotal2 makes it the row's sum, which
        // is the last figure expected for each colour.
        CrossColumn sum =
            column(QStringLiteral("数量"), QStringLiteral("[BSITEM.\"QUANTITY\"]"), CrossColumn::Kind::None, 15);
        sum.isTotal2 = true;
        v.columns.push_back(sum);
        ReportFormat format;
        ReportPage page;
        page.bands.push_back(band(BandType::ReportSummary, 40, {grid}));
        format.pages.push_back(page);
        ReportEngine engine(format, {{QStringLiteral("BSITEM"), &lines}});
        // The layer is one line of the form name=code;code;code, in the order of the sizes. The
        // lambda holds the codes by reference, so the list must live as long as the engine may
        // ask, and the source must be set before Prepare.
        engine.SetSizeLayerSource([&] { return QStringList{QStringLiteral("第0层=") + codes.join(u';')}; });
        const PreparedReport report = engine.Prepare();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("doc.txt"));
        ExportText(report, file);
        const QString text = QString::fromUtf8(readAll(file));
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Checks codes and sums alike; two codes printed without a space between them would count
        // as neither.
        for (const QString &word : codes + figures)
            EXPECT_EQ(words.count(word), 1) << qPrintable(word) << "\n" << qPrintable(text);
    }
}

// A figure printed right-aligned in its cell and a text printed from its
// cell's left edge beside it read as one word when no column lies between.
TEST(ReportExport, TheTextFileKeepsASpaceBetweenAFigureAndTheTextBesideIt)
{
    // Left and width are in millimetres; the cells of a case are listed from left to right, the
    // order in which their words are expected.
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
    // In each case the second cell starts exactly where the first ends, such as 40 + 30 = 70, so
    // the drawing itself leaves no gap to turn into a space. The full-width texts leave none
    // within their cells either.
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
        // The page is put together by hand, without an engine, so the rectangles reach the export
        // exactly as given.
        PreparedReport report;
        PreparedPage page;
        QStringList expected;
        for (const Cell &cell : c.cells) {
            PreparedItem item;
            // One top for all cells puts them on the same line of the file.
            item.rect = QRectF(cell.left, 20, cell.width, 5);
            item.text = cell.text;
            item.align = cell.align;
            bool number = false;
            item.text.toDouble(&number);
            if (number)
                item.value = Variant(item.text.toDouble());
            page.items.push_back(item);
            // A text with a space inside counts as two words, as it will when the file is split.
            expected += cell.text.split(u' ');
        }
        report.pages.push_back(page);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("doc.txt"));
        ExportText(report, file);
        const QString text = QString::fromUtf8(readAll(file));
        // Comparing the whole list checks the order too, and that nothing but these words was
        // written.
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
    // The check reads the PDF with an outside tool, so a machine without it skips the test rather
    // than failing it.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    struct Line {
        QString text;
        bool bold;
    };
    // The outer list holds pages, the inner one their lines. Characters past U+FFFF take two
    // UTF-16 units each in a QString, so code that walks single units would split them.
    const std::vector<std::vector<Line>> pages = {
        {{QStringLiteral("订单 😀 笑脸 end"), false},
         {QStringLiteral("衬衫 👕 T恤 👗 连衣裙"), false},
         {QStringLiteral("顾客 𠮷野 刘䶮 𪚥 先生"), false}},
        {{QStringLiteral("外套 🧥 加粗 😀 完"), true}, {QStringLiteral("😀😀 两个"), false}},
    };
    PreparedReport report;
    for (const auto &lines : pages) {
        PreparedPage page;
        // Lines start 10 mm apart and are 8 mm high, so they do not touch and the tool reads each
        // as a line of its own.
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
        // The first and last page are the same number, counted from 1, so a run reads one page.
        // The raw mode follows the order of the content instead of rebuilding the layout, and the
        // final dash sends the text to standard output.
        p.start(
            pdftotext,
            {QStringLiteral("-raw"), QStringLiteral("-f"), page, QStringLiteral("-l"), page, pdf, QStringLiteral("-")});
        // Stops the test here if the tool hangs or fails, since comparing partial output would
        // only mislead.
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // The tool ends a page with a form feed, which is no part of the printed lines.
        const QStringList read =
            QString::fromUtf8(p.readAllStandardOutput()).remove(u'\f').split(u'\n', Qt::SkipEmptyParts);
        QStringList expected;
        for (const Line &line : pages[n])
            expected << line.text;
        // Whole lines are compared, so a missing or an extra space fails as surely as a missing
        // character. Standard strings show up readable in the failure message.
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
    // The second record's name gets a line break, to test a cell within a row beside the memo,
    // which stands alone in its band.
    lines.SetRecNo(2);
    lines.Edit();
    lines.FieldByName(u"ID").SetAsString(QStringLiteral("BA\nBB"));
    lines.Post();
    ReportFormat format = documentFormat();
    // Both kinds of line break are mixed in; the file is expected to hold the same single break
    // for either.
    const QString memo = QStringLiteral("M1 备注第一行\nM2 第二行\r\nM3\nM4 最后一行");
    format.pages[0].bands[0].objects.push_back(text(QStringLiteral("Memo"), 0, 150, memo));
    // The title text above it is 5 mm high from the band's top, so 6 keeps the two apart.
    format.pages[0].bands[0].objects.back().top = 6;
    ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    const PreparedReport report = engine.Prepare();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.odt"));
    ExportOdt(report, file);
    QXmlStreamReader r(readPackage(file, dir).value(QStringLiteral("content")).toString());
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    // Columns declared by the current table, columns used so far by the current row, and a running
    // row number for the messages.
    int columns = 0, taken = 0, row = 0;
    QStringList cells; // each cell's text, its lines and paragraphs on lines of their own
    while (!r.atEnd()) {
        const auto token = r.readNext();
        // A missing repeat or span attribute reads as 0 and is raised to 1, the meaning it has in
        // the format. The column count starts over with each table, the used count with each row.
        if (token == QXmlStreamReader::StartElement && r.namespaceUri() == table) {
            if (r.name() == u"table")
                columns = 0;
            else if (r.name() == u"table-column")
                columns += std::max(1, r.attributes().value(table, QStringLiteral("number-columns-repeated")).toInt());
            else if (r.name() == u"table-row")
                taken = 0, ++row;
            else if (r.name() == u"table-cell" || r.name() == u"covered-table-cell") {
                taken += std::max(1, r.attributes().value(table, QStringLiteral("number-columns-spanned")).toInt());
                // A row may use up to as many columns as were declared before it. Checking at
                // every cell points at the first row to go over.
                EXPECT_LE(taken, columns) << "row " << row;
                // Opens a new entry, so that the text that follows is added to this cell.
                cells << QString();
            }
        } else if (token == QXmlStreamReader::StartElement && !cells.isEmpty()) {
            // A line break always starts a new line, a paragraph only when the cell has text
            // already; the cell's first paragraph must not add an empty line on top.
            if (r.name() == u"line-break" || (r.name() == u"p" && !cells.back().isEmpty()))
                cells.back() += u'\n';
        } else if (token == QXmlStreamReader::Characters && !r.isWhitespace() && !cells.isEmpty()) {
            cells.back() += r.text();
        }
    }
    // The loop also ends on broken XML, so without this check a file cut short could pass for one
    // read to its end.
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    // One entry has to equal the full memo, so lines spread over several cells fail even if none
    // is lost. The expected text drops the carriage return.
    EXPECT_TRUE(cells.contains(QString(memo).remove(u'\r'))) << qPrintable(cells.join(u'|'));
    EXPECT_TRUE(cells.contains(QStringLiteral("BA\nBB"))) << qPrintable(cells.join(u'|'));
}

// What the OpenDocument text says of each text: the page it starts on
// (a table each, the later ones breaking to a new page), the columns'
// widths, the columns a text spans, its alignment, font and fill, and its
// spaces as the text holds them.
TEST(ReportExport, TheOdtFileKeepsEachTextsPlaceAndLook)
{
    // The first members describe the text to place, the ones from spanned on what the file should
    // say of it. Pages count from 1.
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
    // The two texts of page 1 put column edges at 0, 40 and 100 mm. The text on page 2 runs from 0
    // to 100 and is expected to span two columns, which holds only if both pages share one set of
    // columns. An empty expected value means the property is absent, as for a text without
    // underline or fill.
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
    // Pages exist already, so the texts can go straight to theirs by number, less one for the
    // index.
    for (const Case &c : cases) {
        PreparedItem &i = report.pages[c.page - 1].items.emplace_back();
        i.rect = c.rect;
        i.text = c.text;
        // The vertical part is the same for each text; only the horizontal one is checked.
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
        // Table numbers count from 1 so that they compare directly with the page of a case.
        int table = 0;
        QString cellStyle, paragraphStyle, text;
        int spanned = 1;
    };
    // Maps a style's name to its properties and their values. Paragraph, text and cell properties
    // of one style end up in the same map.
    QHash<QString, QHash<QString, QString>> styles;
    QStringList tableStyles, columnStyles;
    // Keyed by the text itself, which works because the texts of the cases differ.
    std::map<QString, CellRead> cells;
    QXmlStreamReader r(readPackage(file, dir).value(QStringLiteral("content")).toString());
    // The name of the style being read; property elements that follow are stored under it.
    QString style;
    CellRead cell;
    bool inParagraph = false, spaceAtEnd = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        const QXmlStreamAttributes a = r.attributes();
        if (token == QXmlStreamReader::StartElement) {
            // An element after a space, such as a coded space or a tab, means that this space did
            // not end the paragraph and so must be kept.
            spaceAtEnd = false;
            if (r.name() == u"style") {
                style = a.value(QLatin1String("style:name")).toString();
            } else if (r.name().endsWith(u"-properties")) {
                for (const QXmlStreamAttribute &attribute : a)
                    styles[style].insert(attribute.qualifiedName().toString(), attribute.value().toString());
            } else if (r.name() == u"table") {
                tableStyles << a.value(QLatin1String("table:style-name")).toString();
            } else if (r.name() == u"table-column" && tableStyles.size() == 1) {
                // Only the first table's columns are collected, while a single table has been
                // opened.
                columnStyles << a.value(QLatin1String("table:style-name")).toString();
            } else if (r.name() == u"table-cell") {
                // The number of tables opened so far is the number of the current one. Assigning a
                // whole new value clears the text and style left from the cell before.
                cell = {static_cast<int>(tableStyles.size()), a.value(QLatin1String("table:style-name")).toString(),
                        QString(), QString(),
                        std::max(1, a.value(QLatin1String("table:number-columns-spanned")).toInt())};
            } else if (r.name() == u"p") {
                cell.paragraphStyle = a.value(QLatin1String("text:style-name")).toString();
                inParagraph = true;
            } else if (r.name() == u"s") {
                // A coded run of spaces with its count; without a count it stands for one space.
                // These are added as they are, unlike plain white space, which a reader collapses.
                cell.text += QString(std::max(1, a.value(QLatin1String("text:c")).toInt()), u' ');
            } else if (r.name() == u"tab") {
                cell.text += u'\t';
            }
        } else if (token == QXmlStreamReader::Characters && inParagraph) {
            // As a reader takes them: white space runs as one space, none at
            // the paragraph's start or end.
            QString text = r.text().toString().replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
            // A plain space at the start is dropped, so the two leading spaces of the second case
            // come back only if the file codes them as space elements.
            if (cell.text.isEmpty() && text.startsWith(u' '))
                text.remove(0, 1);
            cell.text += text;
            spaceAtEnd = text.endsWith(u' ');
        } else if (token == QXmlStreamReader::EndElement && r.name() == u"p") {
            // The same rule at the end: a plain trailing space is taken off again, a coded one has
            // reset the flag and stays.
            if (spaceAtEnd)
                cell.text.chop(1);
            inParagraph = spaceAtEnd = false;
            // Cells without text, such as the gaps between texts, are not stored.
            if (!cell.text.isEmpty())
                cells[cell.text] = cell;
        }
    }
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();

    // One table for each page; the lines below index both, so a wrong number has to stop the test.
    ASSERT_EQ(tableStyles.size(), 2);
    // A property that is not there reads as an empty string, so this asks for no page break before
    // the first table.
    EXPECT_EQ(styles[tableStyles[0]].value(QStringLiteral("fo:break-before")), QString());
    EXPECT_EQ(styles[tableStyles[1]].value(QStringLiteral("fo:break-before")), QStringLiteral("page"));
    // The column edges at 0, 40 and 100 mm give widths of 40 and 60.
    QStringList widths;
    for (const QString &column : columnStyles)
        widths << styles[column].value(QStringLiteral("style:column-width"));
    EXPECT_EQ(widths.join(u' '), QStringLiteral("40.00mm 60.00mm"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto it = cells.find(c.text);
        // Looking up by the exact text means a single wrong space ends here; listing all that was
        // read shows such a near miss.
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
        // OpenDocument keeps a separate font for Asian scripts, so the family has to be given a
        // second time for Chinese text to use it.
        EXPECT_EQ(p.value(QStringLiteral("style:font-family-asian")), QString::fromUtf8(c.family));
        EXPECT_EQ(p.value(QStringLiteral("fo:font-size")), QLatin1String(c.size));
        EXPECT_EQ(p.value(QStringLiteral("fo:font-weight")), QLatin1String(c.weight));
        EXPECT_EQ(p.value(QStringLiteral("fo:font-style")), QLatin1String(c.posture));
        EXPECT_EQ(p.value(QStringLiteral("style:text-underline-style")), QLatin1String(c.underline));
        // The fill belongs to the cell's style, while alignment and font were looked up in the
        // paragraph's.
        EXPECT_EQ(styles[read.cellStyle].value(QStringLiteral("fo:background-color")), QLatin1String(c.background));
    }
}
