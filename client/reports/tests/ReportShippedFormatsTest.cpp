/*
 * Runs the formats in the product's catalogue through the report engine with generated lines, then
 * measures the prepared pages: whether items lie inside the margins, lines are all there and
 * totals add up. The catalogue is read from its JSON file, a format is copied, its paper or
 * columns are changed, and the engine prepares it from two data sets. Item rectangles are in
 * layout units and become millimetres on paper through the page's paperScale. The tests install a
 * scripted prompt service for their duration and put the previous one back at the end.
 */
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportFormat.h"
#include "client/reports/ReportRender.h"
#include "client/reports/RtfExport.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

// One row of the catalogue. The format is the parsed form, while the JSON is kept beside it so
// that a test can tell from the text which fields a format uses.
struct ShippedFormat {
    int module;
    QString name;
    ReportFormat format;
    QString text; // the stored JSON
};

std::vector<ShippedFormat> shippedFormats()
{
    // The path starts from the source directory fixed at build time, so the test may be run from
    // any working directory.
    QFile f(QStringLiteral(QUENDIX_SOURCE_DIR "/catalogue/master/QUENDIX_PRINT.json"));
    // A non-fatal check, since this function returns a value. When the file can't be read the list
    // stays empty, and the callers' fatal assertions stop there.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
    std::vector<ShippedFormat> out;
    for (const QJsonValue &row : QJsonDocument::fromJson(f.readAll()).object().value(u"rows").toArray()) {
        const QJsonObject o = row.toObject();
        // PRINT_DATA is a hex string with a two-character prefix that has to go before decoding:
        // 0x7B7D leaves 7B7D, which is the JSON text {}.
        const QByteArray data = QByteArray::fromHex(o.value(u"PRINT_DATA").toString().mid(2).toLatin1());
        out.push_back({o.value(u"PRINT_ID").toInt(), o.value(u"PRINT_NAME").toString(), ReportFormat::load(data),
                       QString::fromUtf8(data)});
    }
    return out;
}

// Line n: goods "L<n>/RED/S", name "L<n>", n % 5 + 1 pieces at 10.00, and
// it settles document "L<n>": whatever a format prints of a line starts
// with its key.
void fillLines(ClientDataSet &header, ClientDataSet &lines, int count)
{
    // The header carries the fields that the shipped formats ask for, but only DJBH gets a value.
    // The fields are defined before CreateDataSet, and the records follow after it.
    for (const char *field : {"DJBH", "DWMC", "MEMO", "STORENAME", "STORENAME2", "VIPNO"})
        header.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftString, 40});
    header.AddFieldDef(FieldDef{QStringLiteral("ORDERDATE"), FieldType::ftDateTime});
    header.AddFieldDef(FieldDef{QStringLiteral("CZ_DATE"), FieldType::ftDateTime});
    for (const char *field : {"SUBTOTAL", "CARD_VALUE", "CARD_POINTS", "YSJE", "SKJE", "ZLJE"})
        header.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftCurrency});
    header.CreateDataSet();
    header.Append();
    header.FieldByName(u"DJBH").SetAsString(QStringLiteral("JH0001"));
    header.Post();
    for (const char *field : {"ID", "SPMC", "YSCM", "LINK_ODJBH"})
        lines.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftString, 40});
    for (const char *field : {"QUANTITY", "PRICE", "AMOUNT"})
        lines.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftCurrency});
    lines.CreateDataSet();
    for (int n = 1; n <= count; ++n) {
        // Padded to three digits, so a key has four characters up to L999 and no key is the
        // beginning of another: L001 can't be mistaken for L0010 or L1.
        const QString key = QStringLiteral("L%1").arg(n, 3, 10, QLatin1Char('0'));
        lines.Append();
        lines.FieldByName(u"ID").SetAsString(key + QStringLiteral("/RED/S"));
        lines.FieldByName(u"SPMC").SetAsString(key);
        lines.FieldByName(u"LINK_ODJBH").SetAsString(key);
        // The quantities run 2, 3, 4, 5, 1 and repeat, 15 pieces for five lines. One line makes 2
        // pieces, 21 lines make 62 and 200 lines make 600.
        lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(n % 5 + 1));
        lines.FieldByName(u"PRICE").SetAsCurrency(Decimal::fromInt(10));
        lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(10 * (n % 5 + 1)));
        lines.Post();
    }
}

// Every shipped format that prints the lines, on the papers a user picks in
// the page set-up: each line, the total and the page numbers reach a page,
// inside the paper's margins and clear of the page footer.
TEST(ShippedFormats, EveryLineAndTotalIsOnThePaperWhateverItsSize)
{
    auto service = std::make_unique<ScriptedPromptService>();
    // Installing a service returns the one in use before, which is kept and put back at the end so
    // that other tests in this process find it unchanged.
    std::unique_ptr<PromptService> previous = SetPromptService(std::move(service));
    struct Paper {
        const char *name;
        double width, height;
    };
    const Paper papers[] = {{"A4", 210, 297}, {"A5", 148, 210}, {"A4 landscape", 297, 210}, {"A5 landscape", 210, 148}};
    const std::vector<ShippedFormat> formats = shippedFormats();
    ASSERT_FALSE(formats.empty());
    int printing = 0;
    for (const ShippedFormat &shipped : formats) {
        // Searches the stored JSON for BSITEM.\" with the backslash, because the quotes around a
        // field name are escaped inside a JSON string. A format without it has no line fields to
        // check.
        if (!shipped.text.contains(QLatin1String("BSITEM.\\\"")))
            continue; // prints no lines
        // Counted so that the test fails if the search above ever matches nothing, instead of
        // passing without having prepared a report.
        ++printing;
        for (const Paper &paper : papers)
            for (const int count : {1, 21, 200}) {
                SCOPED_TRACE(QStringLiteral("%1 %2, %3, %4 lines")
                                 .arg(shipped.module)
                                 .arg(shipped.name, QLatin1String(paper.name))
                                 .arg(count)
                                 .toStdString());
                // A fresh copy for each combination, so that the changed paper size doesn't carry
                // over into the next one.
                ReportFormat f = shipped.format;
                ReportPage &page = f.pages.front();
                page.width = paper.width;
                // An endless page has no fixed height to set. It keeps its own, and the checks on
                // height are left out for it below as well.
                if (!page.endless)
                    page.height = paper.height;
                ClientDataSet header, lines;
                fillLines(header, lines, count);
                ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
                // Gives the engine one size layer with S, M and L. The lines' IDs end in S, so
                // formats with a size grid have a column for them.
                engine.SetSizeLayerSource([] { return QStringList{QStringLiteral("第0层=S;M;L")}; });
                const PreparedReport r = engine.Prepare();
                ASSERT_FALSE(r.pages.empty());
                // Adds up the page footer bands in layout units; they are scaled only when the
                // paper position is worked out for a page.
                double footer = 0;
                for (const ReportBand &b : page.bands)
                    footer += b.type == BandType::PageFooter ? b.height : 0;
                std::map<QString, int> printed; // line key -> times
                QStringList texts;
                for (size_t i = 0; i < r.pages.size(); ++i) {
                    SCOPED_TRACE(i + 1);
                    const PreparedPage &p = r.pages[i];
                    const QSizeF paperSize = p.paperSize();
                    EXPECT_NEAR(paperSize.width(), paper.width, 0.01);
                    if (!page.endless)
                        EXPECT_NEAR(paperSize.height(), paper.height, 0.01);
                    // The margin is in paper millimetres and isn't scaled, the footer is. On 297
                    // mm with a margin of 10 and a footer of 8, the limit is 279 at scale 1 and
                    // 281.4 at scale 0.7.
                    const double footerTop = paperSize.height() - page.marginBottom - footer * p.paperScale;
                    for (const PreparedItem &item : p.items) {
                        // Moves the item from layout units to paper millimetres. Position and size
                        // both shrink, so comparing the raw rectangle with the margins would
                        // reject pages that print correctly.
                        const QRectF at(item.rect.topLeft() * p.paperScale, item.rect.size() * p.paperScale);
                        const QString what = item.name + u' ' + item.text;
                        EXPECT_GE(at.left(), page.marginLeft - 0.01) << qPrintable(what);
                        EXPECT_LE(at.right(), paperSize.width() - page.marginRight + 0.01) << qPrintable(what);
                        EXPECT_GE(at.top(), page.marginTop - 0.01) << qPrintable(what);
                        // The page number belongs to the footer, so it may reach down to the
                        // bottom margin and is spared the footer limit. Its text must agree with
                        // the real page index and count.
                        if (item.name == u"PAGE") {
                            EXPECT_EQ(item.text, QStringLiteral("第%1页/共%2页").arg(i + 1).arg(r.pages.size()));
                            EXPECT_LE(at.bottom(), paperSize.height() - page.marginBottom + 0.01);
                            continue;
                        }
                        if (!page.endless)
                            EXPECT_LE(at.bottom(), footerTop + 0.01) << qPrintable(what);
                        // Whatever begins with a line's key is counted under its first four
                        // characters: L001/RED/S and L001 both go to L001.
                        if (item.text.startsWith(u'L') && item.text.size() >= 4)
                            ++printed[item.text.left(4)];
                        // Only the last page's texts are kept, because the total must appear there
                        // and not merely somewhere in the report.
                        if (i + 1 == r.pages.size())
                            texts << item.text;
                    }
                }
                // At least once and not exactly once, since a format may print the key in several
                // columns. A key never seen is created with 0 by operator[] and fails.
                for (int n = 1; n <= count; ++n)
                    EXPECT_GE(printed[QStringLiteral("L%1").arg(n, 3, 10, QLatin1Char('0'))], 1) << n;
                int pieces = 0;
                for (int n = 1; n <= count; ++n)
                    pieces += n % 5 + 1;
                // A money document sums the amounts it settles.
                const bool goods = shipped.text.contains(QLatin1String("QUANTITY"));
                // For 21 lines a goods format must show 62, a money format 620.00. With 200 lines
                // the latter is 6,000.00, grouped in the English way.
                const QString total = goods ? QString::number(pieces)
                                            : QLocale(QLocale::English).toString(pieces * 10) + QStringLiteral(".00");
                // The total may stand alone or behind its label 件数：. On failure the last page's
                // texts are printed, so the figure actually shown can be seen.
                EXPECT_TRUE(texts.contains(total) || texts.contains(QStringLiteral("件数：") + total))
                    << qPrintable(total) << "\n"
                    << qPrintable(texts.join(u'\n'));
            }
    }
    EXPECT_GT(printing, 0);
    SetPromptService(std::move(previous));
}

// The shipped size grid over styles of many colours, each colour in every
// size of a layer of up to 30: each figure and size code fits its cell,
// every row, style total and the grand total print inside the paper, and
// a style's total counts its rows on every page it spans.
TEST(ShippedFormats, TheSizeGridPrintsEveryFigureWhateverTheSizes)
{
    auto service = std::make_unique<ScriptedPromptService>();
    std::unique_ptr<PromptService> previous = SetPromptService(std::move(service));
    ReportFormat grid;
    // The grid is picked by module and name. If neither a renamed nor a missing format were
    // noticed here, the empty page list would still stop the test at the assertion.
    for (const ShippedFormat &shipped : shippedFormats())
        if (shipped.module == 89 && shipped.name == QStringLiteral("颜色尺码"))
            grid = shipped.format;
    ASSERT_FALSE(grid.pages.empty());
    struct Case {
        int sizes, colours;
        double width, height; // paper
    };
    // From a grid with ample room to one of 30 sizes on upright A5, where the columns have to be
    // squeezed or the page scaled.
    for (const Case &c : {Case{6, 2, 210, 297}, Case{20, 15, 210, 148}, Case{30, 15, 148, 210}}) {
        SCOPED_TRACE(QStringLiteral("%1 sizes, %2 colours, %3 x %4 mm")
                         .arg(c.sizes)
                         .arg(c.colours)
                         .arg(c.width)
                         .arg(c.height)
                         .toStdString());
        QStringList codes;
        // Codes of three digits, 100, 105 and so on, up to 245 with 30 sizes.
        for (int i = 0; i < c.sizes; ++i)
            codes << QString::number(100 + 5 * i);
        ClientDataSet header, lines;
        header.AddFieldDef(FieldDef{QStringLiteral("DJBH"), FieldType::ftString, 30});
        header.CreateDataSet();
        header.Append();
        header.Post();
        lines.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 50});
        lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
        lines.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
        lines.CreateDataSet();
        // 120 + i pieces in size i: three-figure quantities in every cell.
        int rowPieces = 0;
        // Pieces in one colour's row: with six sizes 120 + 121 + … + 125 = 735. Two colours make a
        // style total of 1470 and three styles a grand total of 4410.
        for (int i = 0; i < c.sizes; ++i)
            rowPieces += 120 + i;
        for (int style = 1; style <= 3; ++style)
            for (int colour = 1; colour <= c.colours; ++colour)
                for (int i = 0; i < c.sizes; ++i) {
                    lines.Append();
                    // The ID joins style, colour and size with slashes. The size has to be one of
                    // the layer's codes, or its figure would have no column to go to.
                    lines.FieldByName(u"ID").SetAsString(
                        QStringLiteral("K%1/C%2/%3").arg(style).arg(colour).arg(codes[i]));
                    lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(120 + i));
                    lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(120 + i));
                    lines.Post();
                }
        ReportFormat f = grid;
        ReportPage &page = f.pages.front();
        page.width = c.width;
        page.height = c.height;
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        // The source captures codes by reference and is called by the engine, so the list must
        // stay unchanged until Prepare has returned.
        engine.SetSizeLayerSource([&] { return QStringList{QStringLiteral("第0层=") + codes.join(u';')}; });
        const PreparedReport r = engine.Prepare();
        ASSERT_FALSE(r.pages.empty());
        int rows = 0;
        QStringList styleTotals, grandTotals;
        for (size_t i = 0; i < r.pages.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const PreparedPage &p = r.pages[i];
            const QSizeF paper = p.paperSize();
            QStringList sizeCodes;
            for (const PreparedItem &item : p.items) {
                const QRectF at(item.rect.topLeft() * p.paperScale, item.rect.size() * p.paperScale);
                const QString what = item.name + u' ' + item.text;
                EXPECT_GE(at.left(), page.marginLeft - 0.01) << qPrintable(what);
                EXPECT_LE(at.right(), paper.width() - page.marginRight + 0.01) << qPrintable(what);
                EXPECT_LE(at.bottom(), paper.height() - page.marginBottom + 0.01) << qPrintable(what);
                if (!item.name.startsWith(u"SizeGrid."))
                    continue;
                // Width and rectangle are both in layout units here, so no scale is applied.
                EXPECT_LE(TextWidthOf(item), item.rect.width()) << qPrintable(what);
                if (item.name == u"SizeGrid.Size0")
                    sizeCodes << item.text;
                // Cell0 is the first column, printed once per colour row, so counting it counts
                // the rows.
                if (item.name == u"SizeGrid.Cell0")
                    ++rows;
                if (item.name == u"SizeGrid.HJ1_3")
                    styleTotals << item.text;
                if (item.name == u"SizeGrid.HJ3_3")
                    grandTotals << item.text;
            }
            // The title row must be repeated on each page with all sizes in the layer's order. A
            // grid that spreads its sizes over several pages would fail.
            EXPECT_EQ(sizeCodes, codes);
        }
        EXPECT_EQ(rows, 3 * c.colours);
        const QString styleTotal = QString::number(rowPieces * c.colours);
        // Exactly three totals, one per style, each over all its colours. A style that continues
        // on a second page must neither print a part total nor start again from zero.
        EXPECT_EQ(styleTotals, QStringList(3, styleTotal));
        EXPECT_EQ(grandTotals, QStringList{QString::number(rowPieces * c.colours * 3)});
    }
    SetPromptService(std::move(previous));
}

// The shipped size grid where its sizes, titles or totals crowd it: many
// sizes, long size names over several layers, a narrow style column with a
// long title, a text beside the table. Nothing of the table prints below
// the readable 6 points (the table is laid out wider and the page printed
// smaller instead), each text fits its cell across and down, no cell
// overlaps another or the text beside, and every row, figure, size and
// total is there: each page's total sums its own rows.
TEST(ShippedFormats, TheSizeGridKeepsItsTitlesAndTotalsReadableWhateverTheSizes)
{
    auto service = std::make_unique<ScriptedPromptService>();
    std::unique_ptr<PromptService> previous = SetPromptService(std::move(service));
    ReportFormat grid;
    for (const ShippedFormat &shipped : shippedFormats())
        if (shipped.module == 89 && shipped.name == QStringLiteral("颜色尺码"))
            grid = shipped.format;
    ASSERT_FALSE(grid.pages.empty());
    // Describes one way of crowding the grid. Zero, empty and false leave the shipped format as it
    // is, so a case states only what it changes.
    struct Case {
        const char *what;
        int sizes, layers;
        QString code; // %1: the size's number
        double styleWidth; // 0: as shipped
        QString styleTitle;
        double width, height; // paper
        bool beside = false; // a text right of a narrower table
    };
    // The second case has codes such as 150/88A that contain a slash themselves, so an ID reads
    // K1/C1/150/88A and all that follows the second slash is the size.
    const Case cases[] = {
        {"30 sizes", 30, 1, QStringLiteral("%1"), 0, QString(), 210, 297},
        {"24 long size names, two layers", 24, 2, QStringLiteral("%1/88A"), 0, QString(), 210, 297},
        {"20 sizes on A5 landscape", 20, 3, QStringLiteral("XL%1"), 0, QString(), 210, 148},
        {"a narrow style column", 12, 1, QStringLiteral("%1"), 9, QStringLiteral("款式编号名称"), 210, 297},
        {"a text beside the table", 30, 1, QStringLiteral("%1"), 0, QString(), 210, 297, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Layer 0 holds the codes the lines use, the others codes of their own.
        QStringList layers;
        std::vector<QStringList> codes(static_cast<size_t>(c.layers));
        for (int l = 0; l < c.layers; ++l) {
            // Layer 0 gives 150, 155 and so on in the case's pattern; layer 1 gives Z10, Z11, Z12.
            // No line uses the further layers, yet their titles must be printed too.
            for (int i = 0; i < c.sizes; ++i)
                codes[static_cast<size_t>(l)]
                    << (l == 0 ? c.code.arg(150 + 5 * i) : QStringLiteral("Z%1%2").arg(l).arg(i));
            layers << QStringLiteral("第%1层=").arg(l) + codes[static_cast<size_t>(l)].join(u';');
        }
        ClientDataSet header, lines;
        header.AddFieldDef(FieldDef{QStringLiteral("DJBH"), FieldType::ftString, 30});
        header.CreateDataSet();
        header.Append();
        header.Post();
        lines.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 50});
        lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
        lines.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
        lines.CreateDataSet();
        // Style k, colour j, size i: 1000 + i pieces, four figures in every cell.
        const int styles = 3, colours = 12;
        int rowPieces = 0;
        // With 30 sizes a row has 30,435 pieces, a style of 12 colours 365,220 and the whole
        // report 1,095,660. Such long totals are what presses on the total column.
        for (int i = 0; i < c.sizes; ++i)
            rowPieces += 1000 + i;
        for (int style = 1; style <= styles; ++style)
            for (int colour = 1; colour <= colours; ++colour)
                for (int i = 0; i < c.sizes; ++i) {
                    lines.Append();
                    lines.FieldByName(u"ID").SetAsString(
                        QStringLiteral("K%1/C%2/%3").arg(style).arg(colour).arg(codes[0][i]));
                    lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(1000 + i));
                    lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(1000 + i));
                    lines.Post();
                }
        ReportFormat f = grid;
        ReportPage &page = f.pages.front();
        page.width = c.width;
        page.height = c.height;
        // Changes the copied format in place: the grid's first column gets the narrow width and
        // the long title, and its third column is made narrower to leave room beside the table.
        for (ReportBand &b : page.bands) {
            for (ReportObject &o : b.objects)
                if (o.type == ReportObject::Type::CrossView) {
                    if (c.styleWidth > 0)
                        o.cross.columns[0].width = c.styleWidth;
                    if (!c.styleTitle.isEmpty())
                        o.cross.columns[0].header = c.styleTitle;
                    if (c.beside)
                        o.cross.columns[2].width = 60;
                }
            if (c.beside && b.type == BandType::ReportSummary) {
                // Starts at 172 and is 18 wide, so it ends at 190. It goes into the same band as
                // the grid, where a table that grows wider could run into it.
                ReportObject stamp;
                stamp.name = QStringLiteral("Beside");
                stamp.left = 172;
                stamp.width = 18;
                stamp.height = 6;
                stamp.text = QStringLiteral("签章");
                b.objects.push_back(stamp);
            }
        }
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        engine.SetSizeLayerSource([&] { return layers; });
        const PreparedReport r = engine.Prepare();
        ASSERT_FALSE(r.pages.empty());
        int rows = 0, figures = 0, besides = 0;
        QStringList styleTotals, grandTotals, pageTotals;
        for (size_t i = 0; i < r.pages.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const PreparedPage &p = r.pages[i];
            const QSizeF paper = p.paperSize();
            // Pointers into the page's items, gathered for the overlap check. They stay valid
            // because the prepared report is const and outlives the loop.
            std::vector<const PreparedItem *> table;
            std::vector<QStringList> sizeTitles(static_cast<size_t>(c.layers));
            qint64 pageQuantity = 0;
            for (const PreparedItem &item : p.items) {
                const QRectF at(item.rect.topLeft() * p.paperScale, item.rect.size() * p.paperScale);
                const QString what = item.name + u' ' + item.text;
                EXPECT_GE(at.left(), page.marginLeft - 0.01) << qPrintable(what);
                EXPECT_LE(at.right(), paper.width() - page.marginRight + 0.01) << qPrintable(what);
                // The text beside the table joins the overlap check but none of the table's own
                // checks; the name test that follows skips it.
                if (item.name == u"Beside") {
                    ++besides;
                    table.push_back(&item);
                }
                if (!item.name.startsWith(u"SizeGrid."))
                    continue;
                // The table must also stay clear of the lowest 8 layout units above the margin,
                // which shrink along with the page.
                EXPECT_LE(at.bottom(), paper.height() - page.marginBottom - 8 * p.paperScale + 0.01)
                    << qPrintable(what);
                if (!item.name.startsWith(u"SizeGrid."))
                    continue;
                table.push_back(&item);
                // An empty cell stays in the overlap check, but it has no text to measure and
                // isn't counted as a row or a figure.
                if (item.text.isEmpty())
                    continue;
                // The size is compared before paperScale is applied. A crowded table may thus be
                // laid out wide with 6-point text and then be printed smaller as a whole page.
                EXPECT_GE(item.font.size, 6 - 0.01) << qPrintable(what);
                // A wrapped text is measured line by line, each in a copy of the item that keeps
                // the font. Measuring the whole text would give the width it has without wrapping.
                for (const QString &text : TextLinesOf(item)) {
                    PreparedItem line = item;
                    line.text = text;
                    EXPECT_LE(TextWidthOf(line), item.rect.width() + 0.01) << qPrintable(what);
                }
                EXPECT_LE(TextHeightOf(item), item.rect.height() + 0.01) << qPrintable(what);
                for (int l = 0; l < c.layers; ++l)
                    if (item.name == QStringLiteral("SizeGrid.Size%1").arg(l))
                        sizeTitles[static_cast<size_t>(l)] << item.text;
                if (item.name == u"SizeGrid.Cell0")
                    ++rows;
                if (item.name == u"SizeGrid.Cell2")
                    ++figures;
                // Cell3 holds a row's total. The sum is compared as soon as the page total HJ2_3
                // comes up, so the items must be in print order with the rows ahead of it.
                if (item.name == u"SizeGrid.Cell3")
                    pageQuantity += item.text.toLongLong();
                if (item.name == u"SizeGrid.HJ1_3")
                    styleTotals << item.text;
                if (item.name == u"SizeGrid.HJ2_3") {
                    pageTotals << item.text;
                    EXPECT_EQ(item.text.toLongLong(), pageQuantity);
                }
                if (item.name == u"SizeGrid.HJ3_3")
                    grandTotals << item.text;
                // The label may wrap in a narrow column, so its lines are joined again before the
                // comparison.
                if (item.name == u"SizeGrid.HJ2_0")
                    EXPECT_EQ(TextLinesOf(item).join(QString()), QStringLiteral("本页合计"));
            }
            // Each layer has its own title row, and all of them must be complete and in order on
            // each page, whichever layer the lines use.
            for (int l = 0; l < c.layers; ++l)
                EXPECT_EQ(sizeTitles[static_cast<size_t>(l)], codes[static_cast<size_t>(l)]);
            // Compares each pair once. Neighbouring cells share an edge, so an overlap counts only
            // if it is more than 0.01 both across and down.
            for (size_t a = 0; a < table.size(); ++a)
                for (size_t b = a + 1; b < table.size(); ++b) {
                    const QRectF both = table[a]->rect.intersected(table[b]->rect);
                    EXPECT_FALSE(both.width() > 0.01 && both.height() > 0.01)
                        << qPrintable(table[a]->name + u' ' + table[a]->text + QStringLiteral(" over ") + table[b]->name
                                      + u' ' + table[b]->text);
                }
            // After page i there must be i + 1 page totals, so one per page with none left out or
            // doubled. The last page is not held to this count.
            if (i + 1 < r.pages.size())
                EXPECT_EQ(pageTotals.size(), static_cast<qsizetype>(i + 1));
        }
        // 3 styles of 12 colours are 36 rows; with 30 sizes they hold 1080 figures. Together the
        // two counts show that no row or column was dropped.
        EXPECT_EQ(rows, styles * colours);
        EXPECT_EQ(besides, c.beside ? 1 : 0);
        EXPECT_EQ(figures, styles * colours * c.sizes);
        EXPECT_EQ(styleTotals, QStringList(styles, QString::number(rowPieces * colours)));
        EXPECT_EQ(grandTotals, QStringList{QString::number(rowPieces * colours * styles)});
    }
    SetPromptService(std::move(previous));
}

// The shipped format on A5 upright written as RTF: the pages are A5 and
// every frame, each line's among them, lies inside the margins.
TEST(ShippedFormats, TheRtfFileOfAFormatWiderThanThePaperIsOnThePaper)
{
    auto service = std::make_unique<ScriptedPromptService>();
    std::unique_ptr<PromptService> previous = SetPromptService(std::move(service));
    ReportFormat f;
    for (const ShippedFormat &shipped : shippedFormats())
        if (shipped.module == 89 && shipped.name == QStringLiteral("标准格式"))
            f = shipped.format;
    ASSERT_FALSE(f.pages.empty());
    // A5 upright. The format was drawn for wider paper, so the frames fit only if the exporter
    // applies the page's scale to their positions and widths.
    f.pages.front().width = 148;
    f.pages.front().height = 210;
    ClientDataSet header, lines;
    fillLines(header, lines, 21);
    ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
    const PreparedReport r = engine.Prepare();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.rtf"));
    ExportRtf(r, file);
    QFile rtf(file);
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    // Each byte becomes one character, which is enough for searching control words and the keys,
    // both plain ASCII.
    const QString text = QString::fromLatin1(rtf.readAll());
    // 148 mm become 8391 twips and 210 mm become 11906, rounded to whole numbers as the file
    // stores them.
    const auto twips = [](double mm) { return std::lround(mm * 1440 / 25.4); };
    int pages = 0;
    // Each section states its paper size. Counting the matches shows that there is one section per
    // prepared page.
    for (auto m = QRegularExpression(QStringLiteral("\\\\pgwsxn(\\d+)\\\\pghsxn(\\d+)")).globalMatch(text);
         m.hasNext();) {
        const QRegularExpressionMatch page = m.next();
        EXPECT_EQ(page.captured(1).toLong(), twips(148));
        EXPECT_EQ(page.captured(2).toLong(), twips(210));
        ++pages;
    }
    EXPECT_EQ(pages, static_cast<int>(r.pages.size()));
    for (auto m = QRegularExpression(QStringLiteral("\\\\posx(\\d+)\\\\posy\\d+\\\\absw(\\d+)")).globalMatch(text);
         m.hasNext();) {
        const QRegularExpressionMatch frame = m.next();
        // Left edge plus width must not pass the right margin, 138 mm or 7824 twips. The 2 twips
        // allow for position and width being rounded separately.
        EXPECT_LE(frame.captured(1).toLong() + frame.captured(2).toLong(), twips(148 - 10) + 2)
            << qPrintable(frame.captured(0));
    }
    // The whole ID must stand unbroken in the raw file, so no control word may come between its
    // characters.
    for (int n = 1; n <= 21; ++n)
        EXPECT_TRUE(text.contains(QStringLiteral("L%1/RED/S").arg(n, 3, 10, QLatin1Char('0')))) << n;
    SetPromptService(std::move(previous));
}

} // namespace
