/*
 * Lays out reports whose texts outgrow their cells and checks where each piece lands. The tests
 * start from the shared 48-row document, change a record, an object or a band, and let the engine
 * prepare the pages. They then check the prepared items against the page's geometry, and most also
 * read the printed PDF back, since an item can hold words that its painting cuts off. Sums worked
 * out from the line numbers show that no row was lost or counted twice.
 */
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportRender.h"
#include "client/reports/tests/ReportEngineFixture.h"
#include "foundation/ClientDataSet.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendix;
using namespace quendix::test;

// Texts that grow: rows taller with their texts, texts taller than a page,
// page footers that grow.
namespace {

// The words pdftotext reads from each page of Report.
std::vector<QStringList> pdfWords(const PreparedReport &Report)
{
    // The PDF lives only as long as this call; the words are returned by value.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("rows.pdf"));
    ExportPdf(Report, pdf);
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {pdf, QStringLiteral("-")});
    std::vector<QStringList> pages;
    // An empty result stands for a failed run, so callers that index by page check the size first.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return pages;
    // The tool ends every page with a form feed, so the split leaves one more, empty, list after
    // the last page.
    for (const QString &page : QString::fromUtf8(p.readAllStandardOutput()).split(u'\f'))
        pages.push_back(page.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
    return pages;
}

} // namespace

// A text longer than its cell, or a name with line breaks, makes its row
// taller: every word prints, the row's cells stay one height, and a row
// that no longer fits at the page's foot goes whole to the next page,
// leaving that page's sum.
TEST_F(ReportEngineTest, RowsThatGrowWithTheirTextsKeepEveryWord)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The words of each text differ from one another and from the G names, so each can be counted
    // as exactly one in the print.
    const QString wrap = QStringLiteral("WA WB WC WD WE WF WG WH WI WJ WK WL");
    const QString breaks = QStringLiteral("BA\nBB\nBC");
    struct Case {
        const char *what;
        int lines, grown; // the grown line, 1-based
        QString text;
        bool table; // a data table instead of a band per line
    };
    // Row 48 is the last that fits on page 1 at 5 mm, so growing it forces it to page 2. With 47
    // lines the rows end at 35 + 235 = 270 mm and the 8 mm of sums at 278, just inside the 279 mm
    // body, so a last row that grows by more than 1 mm pushes the sums over.
    const Case cases[] = {
        {"a wrapped name mid-page", 30, 3, wrap, false},
        {"a name with line breaks mid-page", 30, 5, breaks, false},
        {"a grown row at the page's foot", 60, 48, breaks, false},
        {"a grown last row with the totals below", 47, 47, wrap, false},
        {"a name with line breaks in a data table", 60, 5, breaks, true},
        {"a grown table row at the page's foot", 60, 38, breaks, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet header, lines;
        fillDocument(header, lines, c.lines);
        lines.SetRecNo(c.grown);
        lines.Edit();
        lines.FieldByName(u"ID").SetAsString(c.text);
        lines.Post();
        ReportFormat f = documentFormat();
        ReportPage &p = f.pages.front();
        QString cell = QStringLiteral("Id");
        if (c.table) {
            ReportObject table = lineTable();
            // As wide as the Id cell of the band layout, so the same texts meet the same width.
            table.cross.columns[0].width = 30;
            table.cross.recordCount = 100; // pages break at the page's foot only
            // Erases positions 2 and 3; the table's band then takes position 2, ahead of the page
            // footer.
            p.bands.erase(p.bands.begin() + 2, p.bands.begin() + 4); // the lines and their sums
            p.bands.insert(p.bands.begin() + 2, band(BandType::ReportSummary, 12, {table}));
            // The table names its own cells, so the checks below look for this name instead.
            cell = QStringLiteral("Lines.Cell0");
        }
        // Assigns every object, so wrapping is on for the Id cell and off for the rest. The name
        // with line breaks has to grow its row by its breaks.
        for (ReportBand &b : p.bands)
            for (ReportObject &o : b.objects)
                o.wordWrap = o.name == u"Id";
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport r = engine.Prepare();
        ASSERT_FALSE(r.pages.empty());
        // Gathered over all pages in print order; comparing the list at the end shows a lost,
        // repeated or misplaced row at once.
        QStringList ids;
        for (size_t page = 0; page < r.pages.size(); ++page) {
            SCOPED_TRACE(page + 1);
            const PreparedPage &pp = r.pages[page];
            int pageQty = 0;
            for (const PreparedItem &i : pp.items) {
                // The page number belongs to the page footer, below the limit that the body's
                // items are held to.
                if (i.name == u"PageNo") {
                    EXPECT_EQ(i.text, QStringLiteral("第%1页/共%2页").arg(page + 1).arg(r.pages.size()));
                    continue;
                }
                // The body's lower limit, 279 mm, with a hair's tolerance for sums of binary
                // fractions.
                if (i.name != u"PageQty")
                    EXPECT_LE(i.rect.bottom(), 297 - 10 - 8 + 1e-6) << qPrintable(i.name + u' ' + i.text);
                if (i.name == cell) {
                    ids << i.text;
                    // The cell must be at least as high as its text needs. The items of one row
                    // are recognised by their equal top.
                    EXPECT_GE(i.rect.height() + 0.01, TextHeightOf(i)) << qPrintable(i.text);
                    // Its row's other cells are as high.
                    for (const PreparedItem &j : pp.items)
                        if (j.rect.top() == i.rect.top() && (j.name == u"Qty" || j.name == u"Lines.Cell1"))
                            EXPECT_DOUBLE_EQ(j.rect.height(), i.rect.height());
                }
                // Adds up the quantities printed on this page, to compare with the sum the footer
                // prints. A row moved to the next page must have left this sum and joined the
                // other.
                if (i.name == u"Qty")
                    pageQty += i.text.toInt();
            }
            // A table's cells are not named Qty, so nothing was added up for it and the comparison
            // is left out.
            if (!c.table)
                EXPECT_EQ(onlyText(r, static_cast<int>(page), QStringLiteral("PageQty")),
                          QStringLiteral("本页 %1").arg(pageQty));
        }
        QStringList expected;
        for (int n = 1; n <= c.lines; ++n)
            expected << (n == c.grown ? c.text : QStringLiteral("G%1").arg(n));
        EXPECT_EQ(ids, expected);
        // The items were right so far; the words of the PDF show that they were painted too.
        const std::vector<QStringList> words = pdfWords(r);
        QStringList all;
        for (const QStringList &page : words)
            all << page;
        for (const QString &word : c.text.split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_EQ(all.count(word), 1) << qPrintable(word);
        // The sum of 1 to n: 1830 for 60 lines, 1128 for 47. The band layout looks for the figure
        // in print, the table for its one total cell.
        const int total = c.lines * (c.lines + 1) / 2;
        EXPECT_TRUE(c.table ? r.findAll(QStringLiteral("Lines.HJ3_1")).size() == 1
                            : all.contains(QString::number(total)))
            << total;
    }
}

// A row that ends exactly where the page's body ends stays on its page,
// whatever its height adds up to in binary; the totals then start the next.
TEST_F(ReportEngineTest, ARowEndingAtTheBodysBottomStaysOnItsPage)
{
    struct Case {
        double rowHeight;
        int rowsOnFirstPage;
    };
    // The heights 4.7 and 6.1 have no exact binary form, so adding them up row by row can end a
    // hair above or below the limit; 5 is exact and serves as the plain case.
    for (const Case &c : {Case{5, 48}, Case{4.7, 40}, Case{6.1, 30}}) {
        SCOPED_TRACE(c.rowHeight);
        ClientDataSet header, lines;
        // Five rows more than page 1 holds, so the second page has rows as well as totals.
        fillDocument(header, lines, c.rowsOnFirstPage + 5);
        ReportFormat f = documentFormat();
        ReportPage &p = f.pages.front();
        // The page footer takes up what the rows leave: 40 rows of 4.7 mm end at 35 + 188 = 223,
        // so the footer is 287 - 223 = 64 mm high and the body ends at 223 exactly.
        for (ReportBand &b : p.bands) {
            if (b.type == BandType::MasterData)
                b.height = c.rowHeight;
            // Title 15 and page header 10 below the 10 mm margin: the body
            // ends at the last row of the first page.
            if (b.type == BandType::PageFooter)
                b.height = 297 - 10 - (35 + c.rowsOnFirstPage * c.rowHeight);
        }
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport r = engine.Prepare();
        ASSERT_EQ(r.pages.size(), 2u);
        const auto first = r.find(0, QStringLiteral("Id"));
        // Has to hold before the last item is used. One row fewer would mean that rounding had
        // pushed the last one off the page.
        ASSERT_EQ(first.size(), static_cast<size_t>(c.rowsOnFirstPage));
        // Measured as top plus row height, since only the band's height was changed and the texts
        // in it were made 5 mm high.
        EXPECT_NEAR(first.back()->rect.top() + c.rowHeight, 35 + c.rowsOnFirstPage * c.rowHeight, 1e-6);
        // The next row opens page 2, so none was dropped at the break, and the totals come after
        // it.
        EXPECT_EQ(r.find(1, QStringLiteral("Id")).front()->text, QStringLiteral("G%1").arg(c.rowsOnFirstPage + 1));
        EXPECT_EQ(r.find(1, QStringLiteral("SumQty")).size(), 1u);
    }
}

// Two cells of a row grow by different heights: the row takes the taller,
// and the text below clears it.
TEST_F(ReportEngineTest, WhatLiesBelowTwoGrownCellsClearsTheTallerOne)
{
    // Side by side in one band with the same top, so they form a row; two lines against four make
    // them grow by different amounts.
    ReportObject shorter = text(QStringLiteral("Shorter"), 0, 30, QStringLiteral("A1\nA2"));
    ReportObject taller = text(QStringLiteral("Taller"), 40, 30, QStringLiteral("B1\nB2\nB3\nB4"));
    ReportObject below = text(QStringLiteral("Below"), 0, 30, QStringLiteral("以下空白"));
    // Starts where the 5 mm row was designed to end. It lies under the shorter cell only, so it
    // clears the taller one only if the whole row moves what is below.
    below.top = 5;
    ReportPage p;
    p.bands.push_back(band(BandType::ReportSummary, 10, {shorter, taller, below}));
    ReportFormat f;
    f.pages.push_back(p);
    // No data sets are needed, as none of the texts has an expression.
    ReportEngine engine(f, {});
    const PreparedReport r = engine.Prepare();
    ASSERT_EQ(r.pages.size(), 1u);
    // The checked access throws when an item is missing, rather than handing on a bad pointer.
    const PreparedItem *a = r.find(0, QStringLiteral("Shorter")).at(0);
    const PreparedItem *b = r.find(0, QStringLiteral("Taller")).at(0);
    const PreparedItem *c = r.find(0, QStringLiteral("Below")).at(0);
    EXPECT_GE(b->rect.height() + 0.01, TextHeightOf(*b));
    // The shorter cell takes the full height of the row, not the height of its own two lines.
    EXPECT_DOUBLE_EQ(a->rect.height(), b->rect.height());
    // There was no gap in the design, 5 - 5 = 0, and there is none after growing.
    EXPECT_NEAR(c->rect.top(), b->rect.bottom(), 1e-6);
}

// A memo, or a name of more lines than a page holds, goes on at the top of
// the next pages' bodies (a table's under its repeated title): every line
// prints once, in order, and nothing runs under the page footer.
TEST_F(ReportEngineTest, ATextTallerThanAPageGoesOnOverTheNextPages)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Two kinds of long text: 150 short lines that break where they say, and 1200 words that break
    // only where the width makes them.
    QStringList breaks, words;
    for (int n = 1; n <= 150; ++n)
        breaks << QStringLiteral("M%1").arg(n);
    for (int n = 1; n <= 1200; ++n)
        words << QStringLiteral("W%1").arg(n);
    // Where the long text stands: in a band after the sums, in the title band, in a record's name,
    // or in a data table's cell.
    enum class Where { Summary, Title, Line, TableRow };
    struct Case {
        const char *what;
        Where where;
        QString text;
        bool wrap;
    };
    const Case cases[] = {
        {"a memo of many lines below the lines", Where::Summary, breaks.join(u'\n'), false},
        {"a long memo that wraps below the lines", Where::Summary, words.join(u' '), true},
        {"a memo in the title", Where::Title, breaks.join(u'\n'), false},
        {"a line's name of many lines", Where::Line, breaks.join(u'\n'), false},
        {"a table row's name of many lines", Where::TableRow, breaks.join(u'\n'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet header, lines;
        fillDocument(header, lines, 20);
        ReportFormat f = documentFormat();
        ReportPage &p = f.pages.front();
        // Built for every case but placed only in the summary and title cases; the others put the
        // text in a record.
        ReportObject memo = text(QStringLiteral("Memo"), 0, 100, c.text);
        memo.wordWrap = c.wrap;
        QString cell = QStringLiteral("Memo");
        if (c.where == Where::Summary) {
            // Position 4 is after the sums and before the page footer.
            p.bands.insert(p.bands.begin() + 4, band(BandType::ReportSummary, 10, {memo}));
        } else if (c.where == Where::Title) {
            memo.top = 6;
            p.bands.front().objects.push_back(memo);
        } else {
            // Record 5 of 20, so there are rows before the long name and rows that must follow
            // after it.
            lines.SetRecNo(5);
            lines.Edit();
            lines.FieldByName(u"ID").SetAsString(c.text);
            lines.Post();
            cell = QStringLiteral("Id");
        }
        if (c.where == Where::TableRow) {
            ReportObject table = lineTable();
            table.cross.columns[0].width = 30;
            table.cross.recordCount = 100;
            // The check of where later pages go on relies on this, as it measures from the
            // repeated title.
            table.cross.newPageShowTitle = true;
            p.bands.erase(p.bands.begin() + 2, p.bands.begin() + 4);
            p.bands.insert(p.bands.begin() + 2, band(BandType::ReportSummary, 12, {table}));
            cell = QStringLiteral("Lines.Cell0");
        }
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport r = engine.Prepare();
        // Two bodies of 244 and 259 mm would leave 150 lines hardly 3.4 mm each, even with nothing
        // else on the pages.
        EXPECT_GE(r.pages.size(), 3u);
        QStringList pieces;
        for (size_t page = 0; page < r.pages.size(); ++page) {
            SCOPED_TRACE(page + 1);
            EXPECT_EQ(onlyText(r, static_cast<int>(page), QStringLiteral("PageNo")),
                      QStringLiteral("第%1页/共%2页").arg(page + 1).arg(r.pages.size()));
            // A text cut at a page's end gives an item of the same name on each page it reaches,
            // so the pieces add up in reading order.
            const auto here = r.find(static_cast<int>(page), cell);
            for (const PreparedItem *i : here)
                pieces << i->text;
            // The limit holds for every item of the body. The message shows only the start of a
            // text that may run to hundreds of words.
            for (const PreparedItem &i : r.pages[page].items)
                if (i.name != u"PageNo" && i.name != u"PageQty")
                    EXPECT_LE(i.rect.bottom(), 297 - 10 - 8 + 1e-6) << qPrintable(i.name + u' ' + i.text.left(20));
            // On the first page the text starts below other things, so its place there is not
            // checked; a page without a piece has nothing to check.
            if (page == 0 || here.empty())
                continue;
            // Later pages go on right below the page header, or the table's title.
            const auto title = r.find(static_cast<int>(page), QStringLiteral("Lines.Col0"));
            // Later pages have no report title, so their body starts at 10 mm margin plus 10 mm
            // page header. A table title that is missing gives -1, which no item's top will match,
            // so the check fails instead of reading an empty list.
            const double bodyTop = c.where == Where::TableRow ? (title.empty() ? -1 : title[0]->rect.bottom()) : 20;
            EXPECT_NEAR(here.front()->rect.top(), bodyTop, 1e-6);
        }
        // Here the pieces hold all the rows' names, so the expected list is G1 to G20 with the
        // long name in fifth place. Both sides are joined and split at line breaks, which makes
        // the place of the page break irrelevant.
        if (c.where == Where::Line || c.where == Where::TableRow) {
            QStringList expected;
            for (int n = 1; n <= 20; ++n)
                expected << (n == 5 ? breaks.join(u'\n') : QStringLiteral("G%1").arg(n));
            EXPECT_EQ(pieces.join(u'\n').split(u'\n'), expected.join(u'\n').split(u'\n'));
        } else {
            // For a memo the words are compared, because a wrapped text may be cut at a space
            // rather than at a line break.
            EXPECT_EQ(pieces.join(u' ').split(QRegularExpression(QStringLiteral("\\s+"))),
                      c.text.split(QRegularExpression(QStringLiteral("\\s+"))));
        }
        // Each piece paints whole.
        QStringList all;
        for (const QStringList &page : pdfWords(r))
            all << page;
        for (const QString &word : c.text.split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_EQ(all.count(word), 1) << qPrintable(word);
        // The 20 quantities add up to 210; the long text must not have pushed the total out or
        // changed it.
        EXPECT_TRUE(c.where == Where::TableRow ? r.findAll(QStringLiteral("Lines.HJ3_1")).at(0)->text == u"210"
                                               : all.contains(QStringLiteral("210")));
    }
}

// A page footer whose texts have line breaks, or whose page sum wraps only
// once the page's lines are summed, stays on the paper and off the body:
// each page keeps the height its footer grows to, or the sum prints smaller.
TEST_F(ReportEngineTest, APageFooterThatGrowsStaysOnThePaperAndOffTheBody)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Measured rather than fixed, so the width suits whatever font the machine has.
    PreparedItem probe;
    probe.text = QStringLiteral("本页 000");
    const double narrow = TextWidthOf(probe); // "本页 0" fits, "本页 1176" wraps
    // The sum's width and the footer's height differ by case; the words must be found on each
    // page, since the footer repeats.
    struct Case {
        const char *what;
        QString pageNo;
        double sumWidth, footerHeight;
        QStringList words; // on every page
    };
    // These lines can never fit at full size, so the footer has to print them smaller to stay on
    // the paper.
    QStringList memo; // more lines than a page holds
    for (int n = 1; n <= 80; ++n)
        memo << QStringLiteral("M%1").arg(n);
    const Case cases[] = {
        {"a footer with line breaks", QStringLiteral("第[Page#]页/共[TotalPages#]页\n制单 张三\n审核 李四\n仓库 王五"),
         40, 8,
         QStringList{QStringLiteral("制单"), QStringLiteral("张三"), QStringLiteral("仓库"), QStringLiteral("王五")}},
        {"a page sum that wraps", QStringLiteral("第[Page#]页/共[TotalPages#]页"), narrow, 5,
         QStringList{QStringLiteral("本页")}},
        {"a memo taller than the page", QStringLiteral("第[Page#]页/共[TotalPages#]页\n") + memo.join(u'\n'), 40, 8,
         memo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet header, lines;
        fillDocument(header, lines, 100);
        ReportFormat f = documentFormat();
        // The page footer is the last band. It is changed through a reference into the format, so
        // this must come before the engine is made.
        ReportBand &footer = f.pages.front().bands.back();
        footer.height = c.footerHeight;
        for (ReportObject &o : footer.objects) {
            if (o.name == u"PageNo")
                o.text = c.pageNo;
            // Wrapping is on in all cases, but only the narrow width makes the sum use it.
            if (o.name == u"PageQty") {
                o.width = c.sumWidth;
                o.wordWrap = true;
            }
        }
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport r = engine.Prepare();
        ASSERT_GE(r.pages.size(), 2u);
        const std::vector<QStringList> words = pdfWords(r);
        // Makes sure that every page has its word list before the loop indexes it; a failed run of
        // the tool returns none.
        ASSERT_GE(words.size(), r.pages.size());
        int qty = 0;
        for (size_t page = 0; page < r.pages.size(); ++page) {
            SCOPED_TRACE(page + 1);
            const int n = static_cast<int>(page);
            ASSERT_EQ(r.find(n, QStringLiteral("PageNo")).size(), 1u);
            // Only the start is compared, since in some cases more lines follow the page number.
            EXPECT_TRUE(r.find(n, QStringLiteral("PageNo"))[0]->text.startsWith(
                QStringLiteral("第%1页/共%2页").arg(page + 1).arg(r.pages.size())));
            // Starts at the paper's foot and moves up to the highest footer text, which gives the
            // top the footer really has on this page.
            double footerTop = 297;
            for (const char *name : {"PageNo", "PageQty"})
                for (const PreparedItem *i : r.find(n, QString::fromLatin1(name))) {
                    footerTop = std::min(footerTop, i->rect.top());
                    // The lower margin starts at 287 mm; a footer that grows has to grow upwards.
                    EXPECT_LE(i->rect.bottom(), 297 - 10 + 1e-6) << name;
                    EXPECT_GE(i->rect.height() + 0.01, TextHeightOf(*i)) << name;
                }
            int pageQty = 0;
            for (const PreparedItem &i : r.pages[page].items) {
                // Held against this page's own footer, not the designed height: a footer that grew
                // must have taken its room from the rows.
                if (i.name != u"PageNo" && i.name != u"PageQty")
                    EXPECT_LE(i.rect.bottom(), footerTop + 1e-6) << qPrintable(i.name + u' ' + i.text);
                if (i.name == u"Qty")
                    pageQty += i.text.toInt();
            }
            // Kept over all pages, so that rows pushed on by a growing footer are still counted
            // once in the end.
            qty += pageQty;
            for (const QString &word : c.words)
                EXPECT_EQ(words[page].count(word), 1) << qPrintable(word);
            // The page's sum, past any line's figure, reads back whole.
            EXPECT_TRUE(words[page].contains(QString::number(pageQty))) << pageQty;
        }
        // The sum of 1 to 100.
        EXPECT_EQ(qty, 5050);
    }
}

// What shares a band with a text that grows, and texts no page grows for
// (a page header, a turned text): every line prints once, on the paper and
// above the page footer.
TEST_F(ReportEngineTest, WhatSharesABandWithATallTextStaysOnThePaper)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Body limits in millimetres on pages after the first, which leave 259 between them.
    const double bodyTop = 10 + 10, footerTop = 297 - 10 - 8;
    // Zero lines give an empty text, as the turned case uses.
    const auto memoOf = [](int Lines) {
        QStringList m;
        for (int n = 1; n <= Lines; ++n)
            m << QStringLiteral("M%1").arg(n);
        return m.join(u'\n');
    };
    // The fewest lines of a memo 100 mm wide that leave no room below it
    // for a 5 mm line on a page of its own, yet fit there.
    int filling = 1;
    // The 1 is the gap between the memo's designed bottom at 5 and the line's top at 6, and the 5
    // is that line's height. The loop stops at the first memo higher than 253 mm; one line less
    // would still leave room.
    for (PreparedItem probe;; ++filling) {
        probe.rect = QRectF(0, 0, 100, 5);
        probe.text = memoOf(filling);
        if (TextHeightOf(probe) + 1 + 5 > footerTop - bodyTop)
            break;
    }
    enum class Where { BelowAMemo, TableBelowAMemo, PageHeader, Turned };
    struct Case {
        const char *what;
        Where where;
        int memoLines;
    };
    // The first case uses the measured count, so it sits right at the limit with any font; the
    // others are far past it or, with 0, have no memo.
    const Case cases[] = {
        {"a line below a memo that fills a page", Where::BelowAMemo, filling},
        {"a data table below a memo longer than a page", Where::TableBelowAMemo, 150},
        {"a memo in the page header taller than the page", Where::PageHeader, 80},
        {"a turned text longer than its cell at the paper's top", Where::Turned, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet header, lines;
        fillDocument(header, lines, 20);
        ReportFormat f = documentFormat();
        ReportPage &p = f.pages.front();
        const QString memoText = memoOf(c.memoLines);
        ReportObject memo = text(QStringLiteral("Memo"), 0, 100, memoText);
        ReportObject below = text(QStringLiteral("Below"), 0, 60, QStringLiteral("签字：SIGNED"));
        below.top = 6;
        // Skipping empty parts matters for the turned case, where splitting an empty text would
        // otherwise give one empty word to look for.
        QStringList words = memoText.split(u'\n', Qt::SkipEmptyParts);
        // The first and last line stand for the rows, which have to print whatever the tall text
        // does.
        words << QStringLiteral("G1") << QStringLiteral("G20");
        switch (c.where) {
        case Where::BelowAMemo:
            // The memo covers 0 to 5 mm and the line below it 6 to 11, inside a band of 12.
            p.bands.insert(p.bands.begin() + 4, band(BandType::ReportSummary, 12, {memo, below}));
            words << QStringLiteral("签字：SIGNED");
            break;
        case Where::TableBelowAMemo: {
            ReportObject table = lineTable();
            // The designed order in the band is the memo to 5 mm, the table from 8 and the line
            // from 22, so the growing memo has to move a table that itself grows with its rows.
            table.top = 8;
            table.cross.recordCount = 100;
            table.cross.newPageShowTitle = true;
            below.top = 22;
            p.bands.erase(p.bands.begin() + 2, p.bands.begin() + 4);
            p.bands.insert(p.bands.begin() + 2, band(BandType::ReportSummary, 28, {memo, table, below}));
            words << QStringLiteral("签字：SIGNED");
            break;
        }
        case Where::PageHeader:
            // Starts to the right of the column heading, which ends at 40 mm, so the two do not
            // overlap.
            memo.left = 50;
            p.bands[1].objects.push_back(memo);
            break;
        case Where::Turned: {
            // A cell 6 mm wide and 15 high, turned by 90 degrees, gives the text 15 mm to run
            // along, far less than its twenty characters need. It stands in the title band, close
            // to the paper's top.
            ReportObject turned =
                text(QStringLiteral("Turned"), 180, 6, QStringLiteral("第一联存根 第二联客户 第三联财务 第四联仓库"));
            turned.height = 15;
            turned.rotation = 90;
            p.bands[0].objects.push_back(turned);
            break;
        }
        }
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport r = engine.Prepare();
        ASSERT_FALSE(r.pages.empty());
        for (size_t page = 0; page < r.pages.size(); ++page) {
            SCOPED_TRACE(page + 1);
            EXPECT_EQ(onlyText(r, static_cast<int>(page), QStringLiteral("PageNo")),
                      QStringLiteral("第%1页/共%2页").arg(page + 1).arg(r.pages.size()));
            for (const PreparedItem &i : r.pages[page].items) {
                // These two belong below the limit checked next.
                if (i.name == u"PageNo" || i.name == u"PageQty")
                    continue;
                EXPECT_LE(i.rect.bottom(), footerTop + 1e-6) << qPrintable(i.name + u' ' + i.text.left(20));
                if (i.kind == PreparedItem::Kind::Text && !i.text.isEmpty()) {
                    // As painted: a turned text along its cell's height.
                    PreparedItem upright = i;
                    // Swapping width and height gives the cell as the text sees it: 6 by 15
                    // becomes 15 by 6. Without this the measures would be held against the wrong
                    // sides.
                    if (i.rotation == 90 || i.rotation == 270)
                        upright.rect = i.rect.transposed();
                    EXPECT_LE(TextHeightOf(upright), upright.rect.height() + 0.01) << qPrintable(i.name);
                    // A wrapping text is measured whole here, so only one that does not wrap can
                    // be held to the cell's width.
                    if (!i.wordWrap)
                        EXPECT_LE(TextWidthOf(upright), upright.rect.width() + 0.01) << qPrintable(i.name);
                }
            }
        }
        const std::vector<QStringList> printed = pdfWords(r);
        // If the tool failed there are no lists, and 0 - 1 wraps round to the largest value, so
        // the check fails rather than passing by chance.
        ASSERT_EQ(printed.size() - 1, r.pages.size()); // the text ends with a form feed
        // The page header repeats, so each page must hold the entire memo. The memo's lines come
        // first in the word list, ahead of G1 and G20.
        for (size_t page = 0; page < r.pages.size(); ++page)
            if (c.where == Where::PageHeader)
                for (const QString &word : words.mid(0, c.memoLines))
                    EXPECT_EQ(printed[page].count(word), 1) << page + 1 << ' ' << qPrintable(word);
        QStringList all;
        for (const QStringList &page : printed)
            all << page;
        // Over the whole print a header memo's word counts once for each page, every other word
        // once.
        for (const QString &word : words)
            EXPECT_EQ(all.count(word),
                      c.where == Where::PageHeader && word.startsWith(u'M') ? static_cast<qsizetype>(r.pages.size())
                                                                            : 1)
                << qPrintable(word);
        // The grand total is a footer text in the band layout and a table cell in the other.
        const auto total =
            r.findAll(c.where == Where::TableBelowAMemo ? QStringLiteral("Lines.HJ3_1") : QStringLiteral("SumQty"));
        ASSERT_EQ(total.size(), 1u);
        // Only the end is compared, as the footer text has a label in front of its figure.
        EXPECT_TRUE(total[0]->text.endsWith(QStringLiteral("210"))) << qPrintable(total[0]->text);
        // The turned text must stay one item and not be cut up over pages.
        if (c.where == Where::Turned)
            EXPECT_EQ(r.findAll(QStringLiteral("Turned")).size(), 1u);
    }
}

// A one-line text wider than its cell prints smaller, but never a name below
// 6 points: one that would wraps in its cell at its own size and makes its
// row taller, a word wider than the cell by itself just as much smaller as
// it needs. Figures, dates and codes with nothing to break at keep one line.
TEST_F(ReportEngineTest, ANameNeverPrintsTooSmallToReadItWrapsInstead)
{
    // The four outcomes: wrapped at full size, wrapped but smaller for one wide word, one line at
    // 6 points or more, and one line below 6.
    enum class Fit { Wraps, WrapsAWordSmaller, SmallerReadable, SmallerOneLine };
    // A case with a format prints an expression through it instead of the record's name.
    struct Case {
        const char *what;
        QString text;
        double width;
        Fit fit;
        bool table = false;
        QString format = {};
    };
    const QString name = QStringLiteral("男士加厚保暖羽绒服连帽中长款冬季外套1号 黑色/XXL");
    // The narrow widths are chosen against the 9 point font: the long name would need less than 6
    // points on one line of 28 mm, the shorter one just a little less than 9.
    const Case cases[] = {
        {"a long goods name", name, 28, Fit::Wraps},
        {"a long goods name in a data table", name, 28, Fit::Wraps, true},
        {"a name a little too long", QStringLiteral("羽绒服连帽中长款外套"), 28, Fit::SmallerReadable},
        {"a word wider than the cell by itself", QStringLiteral("A SUPERCALIFRAGILISTIC B"), 15,
         Fit::WrapsAWordSmaller},
        {"a code with nothing to break at", QStringLiteral("LR25XXLBLACK000123456789"), 10, Fit::SmallerOneLine},
        {"a code in a data table", QStringLiteral("LR25XXLBLACK000123456789"), 10, Fit::SmallerOneLine, true},
        {"a date and time", QStringLiteral("[Date]"), 8, Fit::SmallerOneLine, false,
         QStringLiteral("yyyy-mm-dd hh:nn")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet header, lines;
        // Three rows, with the middle one changed, so there is a row below to check the growth
        // against.
        fillDocument(header, lines, 3);
        lines.SetRecNo(2);
        lines.Edit();
        lines.FieldByName(u"ID").SetAsString(c.text);
        lines.Post();
        ReportFormat f = documentFormat();
        ReportPage &p = f.pages.front();
        QString cell = QStringLiteral("Id"), beside = QStringLiteral("Qty");
        if (c.table) {
            ReportObject table = lineTable();
            table.cross.columns[0].width = c.width;
            p.bands.erase(p.bands.begin() + 2, p.bands.begin() + 4);
            p.bands.insert(p.bands.begin() + 2, band(BandType::ReportSummary, 12, {table}));
            cell = QStringLiteral("Lines.Cell0");
            beside = QStringLiteral("Lines.Cell1");
        }
        // Position 2 is the row band, or the table's band, which has no object of that name; the
        // loop then changes nothing.
        for (ReportObject &o : p.bands[2].objects)
            if (o.name == u"Id") {
                o.width = c.width;
                if (!c.format.isEmpty()) {
                    // Replaces the field with the expression, so all three rows print the date and
                    // the name set above is not shown.
                    o.text = c.text;
                    o.displayFormat = c.format;
                }
            }
        ReportEngine engine(f, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport r = engine.Prepare();
        ASSERT_EQ(r.pages.size(), 1u);
        const std::vector<const PreparedItem *> cells = r.find(0, cell), besides = r.find(0, beside);
        ASSERT_EQ(cells.size(), 3u);
        ASSERT_EQ(besides.size(), 3u);
        // Index 1 is the second row, the record changed above.
        const PreparedItem &item = *cells[1];
        const QStringList printed = TextLinesOf(item);
        EXPECT_GE(item.rect.height() + 0.01, TextHeightOf(item));
        // A copy with the same font, used to measure one line at a time; no line may be wider than
        // the cell.
        PreparedItem one = item;
        for (const QString &line : printed) {
            one.text = line;
            EXPECT_LE(TextWidthOf(one), item.rect.width() + 0.01) << qPrintable(line);
        }
        // Spaces are left out on both sides, because a wrapped line may lose the space it breaks
        // at. The date is not compared, as its value changes from day to day.
        if (c.format.isEmpty())
            EXPECT_EQ(printed.join(QString()).remove(u' '), QString(c.text).remove(u' '));
        switch (c.fit) {
        case Fit::Wraps: EXPECT_EQ(item.font.size, 9); break;
        case Fit::WrapsAWordSmaller:
            // The size drops for the wide word, which then has to stand whole in a single line.
            EXPECT_LT(item.font.size, 9);
            EXPECT_EQ(printed.filter(QStringLiteral("SUPERCALIFRAGILISTIC")).size(), 1)
                << qPrintable(printed.join(u'|'));
            break;
        case Fit::SmallerReadable:
            EXPECT_GE(item.font.size, 6);
            EXPECT_LT(item.font.size, 9);
            break;
        case Fit::SmallerOneLine: EXPECT_LT(item.font.size, 6); break;
        }
        // Only the wrapping outcomes may give more than one line. The row must then be higher than
        // designed, 6 mm for the table and 5 for the band, and exactly that otherwise; the smaller
        // wrapped text is left out, since its height depends on how far it shrank.
        const bool wraps = c.fit == Fit::Wraps || c.fit == Fit::WrapsAWordSmaller;
        EXPECT_EQ(printed.size() > 1, wraps) << qPrintable(printed.join(u'|'));
        // The row grows with it, its other cells along, the next row below.
        if (c.fit != Fit::WrapsAWordSmaller)
            EXPECT_EQ(item.rect.height() > (c.table ? 6 : 5) + 0.01, wraps) << item.rect.height();
        // The cell beside it has grown by the same amount, and the next row starts where this one
        // ends, so the growth neither overlaps nor leaves a gap.
        EXPECT_DOUBLE_EQ(besides[1]->rect.height(), item.rect.height());
        EXPECT_NEAR(cells[2]->rect.top(), item.rect.bottom(), 0.01);
    }
}
