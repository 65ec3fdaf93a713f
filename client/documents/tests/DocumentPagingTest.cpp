/*
 * Enters a goods receipt through the document window, prints it to a PDF and checks where the
 * words landed on the paper. A test takes a window from postedReceipt, loads or builds a
 * ReportFormat and alters it, and hands both to print, which stores the format, drives the preview
 * and reads the PDF back as PrintedPage values. expectInsidePages then checks the geometry, while
 * expectSizeGrid and the row searches check that nothing was lost or printed twice. Formats are
 * measured in millimetres, printed words in points. The tests skip themselves where the poppler
 * tools are absent.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportFormat.h"
#include "client/widgets/tests/WindowSteps.h"
#include "server/tests/TestServer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>
#include <map>

using namespace quendix;
using namespace quendix::test;

namespace {

constexpr const char *kPagedFormat = "分页格式";
// Points per millimetre, about 2.835: paper 210 mm wide comes back as 595.3 points.
constexpr double kPoints = 72 / 25.4;

// The box of one printed word in points, measured from the page's top left corner, so bottom is
// greater than top. Text without a space, such as "第1页/共2页", is a single word.
struct Word {
    double x, right, top, bottom;
    QString text;
};

struct PrintedPage {
    double width = 0, height = 0; // points
    std::vector<Word> words;
    // The words by line, top to bottom, each line's words left to right.
    QStringList rows() const
    {
        std::map<long, std::map<double, QString>> lines;
        for (const Word &w : words)
            lines[std::lround(w.top)][w.x] = w.text;
        QStringList out;
        for (const auto &[top, line] : lines) {
            QStringList texts;
            for (const auto &[x, text] : line)
                texts << text;
            out << texts.join(u' ');
        }
        return out;
    }
};

// Styles P1..P7 in the colours RED, BLUE and BLACK, each in one of the sizes
// S, M and L; purchase price 60 + 5 n for style Pn.
class DocumentPagingTest : public DocumentTest
{
protected:
    // The base suite goes first, since it creates the document tables and registers the type. The
    // size groups are emptied and four plain sizes are set up; no goods here use XL.
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
        Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
        Sql(QStringLiteral("DELETE FROM VQ_SET WHERE TYPE=2"));
        Sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IS_USED, DataIndex) VALUES"
                           " ('S',2,1,1),('M',2,1,2),('L',2,1,3),('XL',2,1,4)"));
        // The underscore stands for one character, so the pattern covers P1/ to P7/ with any
        // colour and size.
        Sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'P_/%'"));
        Sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID LIKE 'P_/%'"));
        // Makes 21 goods; the purchase price runs from 65 for P1 to 95 for P7.
        for (int n = 1; n <= 7; ++n)
            for (int c = 0; c < 3; ++c) {
                const QString id = goods(n, c);
                Sql(QStringLiteral(
                        "INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) VALUES ('%1','外套','件',1,0)")
                        .arg(id));
                Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES (0,'%1',%2,100,150)")
                        .arg(id)
                        .arg(60 + 5 * n));
            }
    }

    static QString colour(int c)
    {
        return QStringList{QStringLiteral("RED"), QStringLiteral("BLUE"), QStringLiteral("BLACK")}[c];
    }
    // The same index picks colour and size, so RED goes with S, BLUE with M and BLACK with L:
    // goods(7, 2) is "P7/BLACK/L". n runs from 1 to 7 and c from 0 to 2.
    static QString goods(int n, int c)
    {
        return QStringLiteral("P%1/%2/%3")
            .arg(n)
            .arg(colour(c), QStringList{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")}[c]);
    }

    // The base SetUp has to come first, because it logs in and sets the session's options, which
    // the last step here changes. The format is registered and remembered by name now; its
    // contents come later, when print writes them.
    void SetUp() override
    {
        DocumentTest::SetUp();
        sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID=901"));
        WRITEVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(kTestType), Variant(QString::fromUtf8(kPagedFormat))}, {Variant(QString())}, 3);
        RememberPrintFormat(kTestType, QString::fromUtf8(kPagedFormat), false);
        UpdateSession([](SessionValues &s) { s.SetMainOptions(1 << 15); }); // option 1: preview
    }

    // The receipt: 21 lines of 12 pieces, one per style and colour, posted.
    DocumentWindow *postedReceipt(const QString &Memo = {})
    {
        // The totals that the tests look for follow from here: 21 lines of 12 are 252 pieces, and
        // the seven prices add up to 560, so three colours of 12 pieces give 36 * 560 = 20,160.
        // Null means that no window opened. Later failures are only recorded, and the window is
        // returned all the same.
        DocumentWindow *w = open();
        if (!w)
            return nullptr;
        press(w, "ToolButton3");
        w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
        w->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->setPlainText(Memo);
        int row = 0;
        for (int n = 1; n <= 7; ++n)
            for (int c = 0; c < 3; ++c) {
                // Counts on each scan adding its line at the end, so that row is the line just
                // scanned.
                scan(w, goods(n, c));
                EXPECT_TRUE(enter(w, row++, QStringLiteral("QUANTITY"), QStringLiteral("12")));
            }
        // Saving must end the edit before ToolButton10 posts the document. The prompts asked so
        // far go into the failure message, as they may tell why the window refused.
        press(w, "ToolButton7");
        EXPECT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        press(w, "ToolButton10");
        EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        EXPECT_EQ(w->Lines().RecordCount(), 21);
        return w;
    }

    // Prints the window's document with Format through the preview's PDF
    // filter and reads the pages back.
    std::vector<PrintedPage> print(DocumentWindow *w, const ReportFormat &Format)
    {
        // The format is stored under the name that SetUp remembered, and before ToolButton18
        // starts the printing. Printing again in the same test replaces the former format.
        WritePrintData(kTestType, false, QString::fromUtf8(kPagedFormat), Format.save());
        const QString pdf = m_dir.filePath(QStringLiteral("paged.pdf"));
        // Without this a failed print would leave the former PDF to be read as the new result.
        QFile::remove(pdf);
        // The file name is queued ahead of the prompt that asks for it.
        m_prompts->answerText(pdf);
        // The steps are registered before the press, since it is the press that brings up the
        // preview. They choose the PDF target, print and close the view.
        RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [](QWidget *view) {
            auto *target = view->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
            target->setCurrentIndex(target->findText(QStringLiteral("PDF文件")));
            view->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
            view->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
        });
        press(w, "ToolButton18");
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        std::vector<PrintedPage> pages;
        // A false result covers a tool that did not start as well as one that ran past 30 seconds.
        // The empty result then stops the callers at their check of the page count.
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            ADD_FAILURE() << "pdftotext: " << p.readAllStandardError().toStdString();
            return pages;
        }
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // One pattern matches both tags, so pages and words come in document order. Groups 1 and 2
        // are set for a page, 3 to 7 for a word.
        static const QRegularExpression tag(
            QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([0-9.]+)\""
                           " yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
        for (auto it = tag.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!m.captured(1).isEmpty()) {
                pages.push_back(PrintedPage{m.captured(1).toDouble(), m.captured(2).toDouble(), {}});
            } else if (!pages.empty()) {
                // The tag lists xMin, yMin, xMax, yMax, while Word wants x, right, top, bottom,
                // hence the group order 3, 5, 4, 6. The text stays as it stands in the markup,
                // entities included; the texts looked for contain none.
                pages.back().words.push_back(Word{m.captured(3).toDouble(), m.captured(5).toDouble(),
                                                  m.captured(4).toDouble(), m.captured(6).toDouble(), m.captured(7)});
            }
        }
        // pdfinfo counts the pages independently, so a page tag that the pattern missed does not
        // go unnoticed.
        QProcess info;
        info.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
        EXPECT_TRUE(info.waitForFinished(30000));
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                                  .match(QString::fromUtf8(info.readAllStandardOutput()));
        EXPECT_EQ(count.captured(1).toInt(), static_cast<int>(pages.size()));
        return pages;
    }

    // Reads a format of type 89, from which the test type is copied. A failed read is recorded but
    // does not stop the test; the callers check for an empty page list before they use the first
    // page.
    static ReportFormat shipped(const QString &Name)
    {
        QByteArray data;
        EXPECT_TRUE(ReadPrintData(89, true, Name, data));
        return ReportFormat::load(data);
    }
    static ReportFormat shippedSizeGrid() { return shipped(QStringLiteral("颜色尺码")); }

    // Sizes and margins are in millimetres. Only the first page layout is changed, and it must
    // exist.
    static void paper(ReportFormat &F, double Width, double Height)
    {
        ReportPage &p = F.pages[0];
        p.width = Width;
        p.height = Height;
        p.marginLeft = p.marginTop = p.marginRight = p.marginBottom = 10;
    }

    // Finds the first object of the type on the first page layout. The pointer leads into F
    // itself, so changes through it are printed, but it does not survive adding or removing
    // objects in that band. Null if there is none.
    static ReportObject *find(ReportFormat &F, ReportObject::Type Type)
    {
        for (ReportBand &b : F.pages[0].bands)
            for (ReportObject &o : b.objects)
                if (o.type == Type)
                    return &o;
        return nullptr;
    }

    // A plain table over the lines as the designer places it.
    static ReportObject dataTable(const QString &Name, double Top)
    {
        // The cells are expressions such as [BSITEM."ID"], and the three columns of 40 take 120 of
        // the object's 150 mm. A printed row begins with the whole goods code and the quantity,
        // which tells it from the size grid's rows, where style and colour are separate words.
        ReportObject o;
        o.type = ReportObject::Type::CrossView;
        o.name = Name;
        o.top = Top;
        o.width = 150;
        o.height = 12;
        o.cross.dataSet = QStringLiteral("BSITEM");
        o.cross.plain = true;
        for (const char *field : {"ID", "QUANTITY", "AMOUNT"}) {
            CrossColumn c;
            c.header = QString::fromLatin1(field);
            c.cell = QStringLiteral("[BSITEM.\"%1\"]").arg(QLatin1String(field));
            c.width = 40;
            o.cross.columns.push_back(c);
        }
        return o;
    }

    // Every page says "第n页/共N页" above its bottom margin, and nothing else
    // runs into the page footer of FooterHeight millimetres.
    static void expectInsidePages(const std::vector<PrintedPage> &Pages, double FooterHeight)
    {
        for (size_t i = 0; i < Pages.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const PrintedPage &p = Pages[i];
            // On paper 148 mm high with a footer of 8 mm this is 419.5 - 18 * 2.835, about 368.5
            // points from the top. The 10 is the margin that paper sets. Half a point is allowed
            // for rounding in the checks below.
            const double footerTop = p.height - (10 + FooterHeight) * kPoints;
            // The text must match exactly, so it checks the total as well as the page's own
            // number.
            const QString number = QStringLiteral("第%1页/共%2页").arg(i + 1).arg(Pages.size());
            int numbers = 0;
            for (const Word &w : p.words) {
                if (w.text == number) {
                    ++numbers;
                    EXPECT_GE(w.top, footerTop - 0.5);
                    EXPECT_LE(w.bottom, p.height - 10 * kPoints + 0.5);
                } else {
                    EXPECT_LE(w.bottom, footerTop + 0.5) << qPrintable(w.text);
                }
            }
            EXPECT_EQ(numbers, 1) << qPrintable(p.rows().join(u'\n'));
        }
    }

    // Strings the pages together in order, so a count over the result finds a row that was lost at
    // a page break and one that was printed on both sides of it.
    static QStringList allRows(const std::vector<PrintedPage> &Pages)
    {
        QStringList out;
        for (const PrintedPage &p : Pages)
            out << p.rows();
        return out;
    }
};

// "1,020.00" for 1020.
QString money(int Value)
{
    // Puts in one separator, so it serves 0 to 999,999. The remainder is padded to three digits:
    // 20160 splits into 20 and 160, 1020 into 1 and "020".
    return (Value >= 1000 ? QStringLiteral("%1,%2").arg(Value / 1000).arg(Value % 1000, 3, 10, QLatin1Char('0'))
                          : QString::number(Value))
        + QStringLiteral(".00");
}

// The receipt's size grid, style by style: its rows, the totals and the
// grand total, each on some page.
void expectSizeGrid(const QStringList &Rows)
{
    // Empty size cells print no word, so a row reads style, colour, its one size figure, the row
    // total and the amount: "P1 RED 12 12 780.00". The text does not show in which size column the
    // figure stood. P1's total is "小计 12 12 12 36 2,340.00"; the totals differ from style to style
    // by their amount, so each can be expected exactly once. In the grand total each size has 7 *
    // 12 = 84 pieces.
    const QString all = Rows.join(u'\n');
    for (int n = 1; n <= 7; ++n) {
        const int amount = 12 * (60 + 5 * n);
        for (const char *colour : {"RED", "BLUE", "BLACK"}) {
            const QString row = QStringLiteral("P%1 %2 12 12 %3").arg(n).arg(QLatin1String(colour), money(amount));
            EXPECT_EQ(Rows.count(row), 1) << qPrintable(row) << "\n" << qPrintable(all);
        }
        const QString total = QStringLiteral("小计 12 12 12 36 ") + money(3 * amount);
        EXPECT_EQ(Rows.count(total), 1) << qPrintable(total) << "\n" << qPrintable(all);
    }
    EXPECT_EQ(Rows.count(QStringLiteral("合计 84 84 84 252 20,160.00")), 1) << qPrintable(all);
}

// A5 lying on its side leaves 148 - 20 - 8 = 120 mm between the top margin and the page footer,
// too little for the whole table.
TEST_F(DocumentPagingTest, TheSizeGridOnA5BreaksAtTheBottomMargin)
{
    // GTEST_SKIP returns from the function it stands in. Inside a helper it would not end the
    // test, so each test body has this check, ahead of the slow entry of the receipt.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    DocumentWindow *w = postedReceipt();
    ASSERT_NE(w, nullptr);
    ReportFormat f = shippedSizeGrid();
    ASSERT_FALSE(f.pages.empty());
    paper(f, 210, 148);
    ReportObject *grid = find(f, ReportObject::Type::CrossView);
    ASSERT_NE(grid, nullptr);
    // grid points into f, so the change is part of what print saves.
    grid->cross.recordCount = 30;
    const std::vector<PrintedPage> pages = print(w, f);
    // With one page nothing would have been broken, and the checks below would say nothing about
    // page breaks.
    ASSERT_GE(pages.size(), 2u);
    expectInsidePages(pages, 8);
    expectSizeGrid(allRows(pages));
    // Each page has the table's title and, but for the last, its page total.
    for (size_t i = 0; i < pages.size(); ++i) {
        const QStringList rows = pages[i].rows();
        EXPECT_TRUE(rows.contains(QStringLiteral("款号 颜色 数量 金额"))) << qPrintable(rows.join(u'\n'));
        EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^本页合计 "))).size(), i + 1 < pages.size() ? 1 : 0)
            << qPrintable(rows.join(u'\n'));
    }
}

// Builds its format by hand: a title, a summary band with a plain table and a text below it, and a
// page footer.
TEST_F(DocumentPagingTest, ADataTableOnA5KeepsEveryLine)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    DocumentWindow *w = postedReceipt();
    ASSERT_NE(w, nullptr);
    ReportFormat f;
    ReportPage page;
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.height = 20;
    ReportBand lines;
    lines.type = BandType::ReportSummary;
    lines.height = 14;
    lines.objects = {dataTable(QStringLiteral("CrossView1"), 0)};
    ReportObject after;
    after.name = QStringLiteral("After");
    // Directly below the table's designed height of 12 mm. The printed table is far taller, so the
    // text has to be pushed down by its growth.
    after.top = 12;
    after.width = 60;
    after.height = 6;
    after.text = QStringLiteral("以下空白");
    lines.objects.push_back(after);
    ReportBand footer;
    footer.type = BandType::PageFooter;
    footer.height = 8;
    // Copied from the text object, so it keeps the height of 6 mm; from 2 mm down it ends exactly
    // at the footer's 8 mm.
    ReportObject number = after;
    number.name = QStringLiteral("PAGE");
    number.top = 2;
    number.text = QStringLiteral("第[Page#]页/共[TotalPages#]页");
    footer.objects = {number};
    page.bands = {title, lines, footer};
    f.pages.push_back(page);
    paper(f, 210, 148);
    const std::vector<PrintedPage> pages = print(w, f);
    ASSERT_GE(pages.size(), 2u);
    expectInsidePages(pages, 8);
    const QStringList rows = allRows(pages);
    // The blank after 12 keeps a quantity such as 120 from matching, and the code is escaped so
    // that its characters stand for themselves.
    for (int n = 1; n <= 7; ++n)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(
                rows.filter(QRegularExpression(QStringLiteral("^%1 12 ").arg(QRegularExpression::escape(goods(n, c)))))
                    .size(),
                1)
                << qPrintable(goods(n, c)) << "\n"
                << qPrintable(rows.join(u'\n'));
    // The text below the table follows its last row (the table is padded
    // to its RecordCount, so the text may have gone on to the next page).
    const qsizetype lastLine = rows.indexOf(QRegularExpression(QStringLiteral("P7/BLACK/L .*")));
    // Compared as a whole row, so the text must stand on a line by itself.
    const qsizetype blank = rows.indexOf(QStringLiteral("以下空白"));
    EXPECT_GT(blank, lastLine) << qPrintable(rows.join(u'\n'));
    // indexOf gives -1 for a missing row, and then the comparison above would hold for any
    // position of the text; this rules that out.
    EXPECT_GE(lastLine, 0);
}

TEST_F(DocumentPagingTest, WhatFollowsATallTitleGoesOnTheNextPages)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    DocumentWindow *w = postedReceipt();
    ASSERT_NE(w, nullptr);
    ReportFormat f = shippedSizeGrid();
    ASSERT_FALSE(f.pages.empty());
    paper(f, 210, 148);
    for (ReportBand &b : f.pages[0].bands) {
        // Takes all of the 120 mm that the margins and the footer leave, so the summary band finds
        // no room below it on the first page.
        if (b.type == BandType::ReportTitle)
            b.height = 120;
        // Adds a second table to the band that also holds the size grid. Both must come through
        // the page breaks complete, and their rows can be told apart by how they begin.
        if (b.type == BandType::ReportSummary)
            b.objects.push_back(dataTable(QStringLiteral("Lines"), 14));
    }
    const std::vector<PrintedPage> pages = print(w, f);
    ASSERT_GE(pages.size(), 2u);
    expectInsidePages(pages, 8);
    const QStringList rows = allRows(pages);
    expectSizeGrid(rows);
    for (int n = 1; n <= 7; ++n)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(
                rows.filter(QRegularExpression(QStringLiteral("^%1 12 ").arg(QRegularExpression::escape(goods(n, c)))))
                    .size(),
                1)
                << qPrintable(goods(n, c)) << "\n"
                << qPrintable(rows.join(u'\n'));
}

// The shipped formats are 190 mm across; on A5 upright the page shrinks to
// the paper instead of losing its right-hand columns.
TEST_F(DocumentPagingTest, TheShippedFormatsOnA5UprightKeepTheirRightColumns)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    DocumentWindow *w = postedReceipt();
    ASSERT_NE(w, nullptr);
    // The size format and the standard format go through the same geometry checks; their rows are
    // then checked separately.
    for (const char *name : {"颜色尺码", "标准格式"}) {
        SCOPED_TRACE(name);
        ReportFormat f = shipped(QString::fromUtf8(name));
        ASSERT_FALSE(f.pages.empty());
        paper(f, 148, 210);
        const std::vector<PrintedPage> pages = print(w, f);
        ASSERT_FALSE(pages.empty());
        // Between margins of 10 mm the upright page has 128 mm for the 190 mm layout. Everything
        // shrinks by 128 / 190, about 0.67, the footer included: its 8 mm become about 5.4.
        expectInsidePages(pages, 8 * 128.0 / 190);
        for (const PrintedPage &p : pages) {
            // The paper itself must remain A5, 419.5 points wide; it is the content that shrinks.
            // The words then have to lie between about 28.3 and 391.2 points.
            EXPECT_NEAR(p.width, 148 * kPoints, 1);
            for (const Word &word : p.words) {
                EXPECT_GE(word.x, 10 * kPoints - 0.5) << qPrintable(word.text);
                EXPECT_LE(word.right, p.width - 10 * kPoints + 0.5) << qPrintable(word.text);
            }
        }
        const QStringList rows = allRows(pages);
        if (QString::fromUtf8(name) == QStringLiteral("颜色尺码")) {
            expectSizeGrid(rows);
            continue;
        }
        for (int n = 1; n <= 7; ++n)
            for (int c = 0; c < 3; ++c) {
                // For P1 in RED this asks for a row that begins with P1/RED/S and ends with "12
                // 65.00 780.00". What the format prints in between is left open, but the anchor at
                // the end proves that the right-hand columns are there.
                const QString line = QStringLiteral("^%1 .*12 %2.00 %3$")
                                         .arg(QRegularExpression::escape(goods(n, c)))
                                         .arg(60 + 5 * n)
                                         .arg(QRegularExpression::escape(money(12 * (60 + 5 * n))));
                EXPECT_EQ(rows.filter(QRegularExpression(line)).size(), 1) << qPrintable(line) << "\n"
                                                                           << qPrintable(rows.join(u'\n'));
            }
        EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^合计 252 20,160.00$"))).size(), 1)
            << qPrintable(rows.join(u'\n'));
    }
}

// A goods name with line breaks, or one longer than its wrapping cell,
// makes its line taller on the standard format; one longer than a cell that
// does not wrap prints smaller: every word of it, every other line and the
// total print, none over another or under the page footer.
TEST_F(DocumentPagingTest, ATallGoodsNameMakesItsLineTaller)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    // One name has line breaks of its own, the other is a single line too long for its cell, so
    // the two make a line grow in different ways.
    const QString broken = QStringLiteral("外套\n冬季款\n加厚");
    const QString longName = QStringLiteral("外套 双排扣 羊毛 加厚 长款 冬季 新款 大衣 连帽 系带");
    // The doubled backslash reaches the server as \n inside an E'' string, which PostgreSQL turns
    // into a line break.
    Sql(QStringLiteral("UPDATE CARGO SET NAME=E'外套\\n冬季款\\n加厚' WHERE ID='P4/RED/S'"));
    Sql(QStringLiteral("UPDATE CARGO SET NAME='%1' WHERE ID='P5/BLUE/M'").arg(longName));
    DocumentWindow *w = postedReceipt();
    // The goods get their usual name back before the assertion, which could leave the test early
    // and hand the long names to later tests. The receipt keeps the names it was entered with, as
    // its lines have an SPMC of their own.
    Sql(QStringLiteral("UPDATE CARGO SET NAME='外套' WHERE ID IN ('P4/RED/S','P5/BLUE/M')"));
    ASSERT_NE(w, nullptr);
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "the name wraps" : "the name does not wrap");
        ReportFormat f = shipped(QStringLiteral("标准格式"));
        ASSERT_FALSE(f.pages.empty());
        paper(f, 210, 148);
        // Sets the flag on every object: in the first pass nothing wraps, in the second the goods
        // name alone does.
        for (ReportBand &b : f.pages[0].bands)
            for (ReportObject &o : b.objects)
                o.wordWrap = wrap && o.name == u"SPMC";
        const std::vector<PrintedPage> pages = print(w, f);
        ASSERT_GE(pages.size(), 2u);
        expectInsidePages(pages, 8);
        QStringList words;
        for (const PrintedPage &p : pages)
            for (size_t i = 0; i < p.words.size(); ++i) {
                const Word &a = p.words[i];
                words << a.text;
                // A cut-off line shows as text over the next row's.
                for (size_t j = i + 1; j < p.words.size(); ++j) {
                    // Two words collide if their boxes overlap by more than half a point both
                    // across and down. Boxes from 100 to 110 and from 109.6 to 119.6 merely touch
                    // and pass. Starting j after i compares each pair once.
                    const Word &b = p.words[j];
                    EXPECT_FALSE(a.x < b.right - 0.5 && b.x < a.right - 0.5 && a.top < b.bottom - 0.5
                                 && b.top < a.bottom - 0.5)
                        << qPrintable(a.text + u' ' + b.text);
                }
            }
        for (int n = 1; n <= 7; ++n)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(words.count(goods(n, c)), 1) << qPrintable(goods(n, c));
        // At least once, not exactly once: 外套 is also the name of the other goods, and 加厚 occurs
        // in both changed names.
        for (const QString &part : broken.split(u'\n'))
            EXPECT_GE(words.count(part), 1) << qPrintable(part);
        for (const QString &part : longName.split(u' '))
            EXPECT_GE(words.count(part), 1) << qPrintable(part);
        EXPECT_TRUE(allRows(pages).contains(QStringLiteral("合计 252 20,160.00")))
            << qPrintable(allRows(pages).join(u'\n'));
    }
}

// A memo and a goods name of more lines than a page holds, typed into the
// window: the shipped formats print every line of both on some page, the
// rest at the top of the next pages, none under the page footer.
TEST_F(DocumentPagingTest, AMemoAndANameTallerThanAPageKeepEveryLine)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    QStringList memo, name;
    for (int n = 1; n <= 90; ++n)
        memo << QStringLiteral("R%1").arg(n);
    for (int n = 1; n <= 60; ++n)
        name << QStringLiteral("N%1").arg(n);
    // Joined with a backslash and an n for the E'' string to convert, whereas the memo goes into
    // the text field with real line breaks.
    Sql(QStringLiteral("UPDATE CARGO SET NAME=E'%1' WHERE ID='P4/RED/S'").arg(name.join(QStringLiteral("\\n"))));
    DocumentWindow *w = postedReceipt(memo.join(u'\n'));
    // Restored ahead of the assertion, so that an early return leaves no name of 60 lines to later
    // tests.
    Sql(QStringLiteral("UPDATE CARGO SET NAME='外套' WHERE ID='P4/RED/S'"));
    ASSERT_NE(w, nullptr);
    for (const char *format : {"标准格式", "颜色尺码"}) {
        SCOPED_TRACE(format);
        const bool grid = QString::fromUtf8(format) == QStringLiteral("颜色尺码");
        ReportFormat f = shipped(QString::fromUtf8(format));
        ASSERT_FALSE(f.pages.empty());
        paper(f, 210, 148);
        const std::vector<PrintedPage> pages = print(w, f);
        ASSERT_GE(pages.size(), 3u);
        expectInsidePages(pages, 8);
        QStringList words;
        for (const PrintedPage &p : pages)
            for (const Word &word : p.words)
                words << word.text;
        // The label and the first memo line print without a blank between them and so form one
        // word; that is why the loop below starts at the second line. Whole words are counted, so
        // R1 is not found in R10.
        EXPECT_EQ(words.count(QStringLiteral("备注：R1")), 1);
        for (const QString &line : memo.mid(1))
            EXPECT_EQ(words.count(line), 1) << qPrintable(line);
        // On the size format the memo and the grid are checked. The long goods name is looked for
        // on the standard format alone.
        if (grid) {
            expectSizeGrid(allRows(pages));
            continue;
        }
        for (const QString &line : name)
            EXPECT_EQ(words.count(line), 1) << qPrintable(line);
        for (int n = 1; n <= 7; ++n)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(words.count(goods(n, c)), 1) << qPrintable(goods(n, c));
        EXPECT_TRUE(allRows(pages).contains(QStringLiteral("合计 252 20,160.00")))
            << qPrintable(allRows(pages).join(u'\n'));
    }
}

// A page footer of several lines on a copy of the standard format: every
// page prints all of it above the bottom margin and below the last line.
TEST_F(DocumentPagingTest, APageFooterOfSeveralLinesStaysOnThePaperBelowTheLines)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    DocumentWindow *w = postedReceipt();
    ASSERT_NE(w, nullptr);
    ReportFormat f = shipped(QStringLiteral("标准格式"));
    ASSERT_FALSE(f.pages.empty());
    paper(f, 210, 148);
    // The page number's object gets three more lines of text while its designed height stays the
    // same, so the footer has to grow to hold them.
    for (ReportBand &b : f.pages[0].bands)
        for (ReportObject &o : b.objects)
            if (o.name == u"PAGE")
                o.text = QStringLiteral("第[Page#]页/共[TotalPages#]页\n制单：张三\n审核：李四\n记账：王五");
    const std::vector<PrintedPage> pages = print(w, f);
    ASSERT_GE(pages.size(), 2u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const PrintedPage &p = pages[i];
        const QStringList footer = {QStringLiteral("第%1页/共%2页").arg(i + 1).arg(pages.size()),
                                    QStringLiteral("制单：张三"), QStringLiteral("审核：李四"),
                                    QStringLiteral("记账：王五")};
        // The grown footer's height is not known beforehand, so its top is measured as the highest
        // of the four footer texts on the page. expectInsidePages needs a fixed height and is not
        // used here. Starting from the page height, the value moves up with each text found.
        double footerTop = p.height;
        for (const Word &word : p.words)
            if (footer.contains(word.text)) {
                footerTop = std::min(footerTop, word.top);
                EXPECT_LE(word.bottom, p.height - 10 * kPoints + 0.5) << qPrintable(word.text);
            }
        // Each footer text is a single word, so counting words shows whether the page has the
        // whole footer, and has it once.
        for (const QString &text : footer)
            EXPECT_EQ(std::count_if(p.words.begin(), p.words.end(), [&](const Word &w) { return w.text == text; }), 1)
                << qPrintable(text);
        // Compared with the measured top, so a goods line that runs into the grown footer fails
        // even if the two do not cover each other.
        for (const Word &word : p.words)
            if (!footer.contains(word.text))
                EXPECT_LE(word.bottom, footerTop + 0.5) << qPrintable(word.text);
    }
    const QStringList rows = allRows(pages);
    for (int n = 1; n <= 7; ++n)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(
                rows.filter(QRegularExpression(QStringLiteral("^%1 ").arg(QRegularExpression::escape(goods(n, c)))))
                    .size(),
                1)
                << qPrintable(goods(n, c));
    EXPECT_TRUE(rows.contains(QStringLiteral("合计 252 20,160.00"))) << qPrintable(rows.join(u'\n'));
}

// A size group of 24 long sizes in two layers (the 上衣 sizes 150/76A..., the
// 裤子 sizes W24...), a style in each in two colours, typed into the window,
// saved and printed on the shipped size format: every size title, every
// figure in its size's column and every total, the table's figures and
// size codes at no less than two thirds of its amounts' size, no word over
// another.
TEST_F(DocumentPagingTest, ASizeGroupOfManyLongSizesPrintsEveryFigureReadable)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    // Two groups of 24 sizes for two styles in two colours give 96 document lines.
    constexpr int sizes = 24;
    QStringList tops, trousers;
    for (int i = 0; i < sizes; ++i) {
        // Runs from "150/76A" to "265/168A"; the trousers run from W24 to W47.
        tops << QStringLiteral("%1/%2A").arg(150 + 5 * i).arg(76 + 4 * i);
        trousers << QStringLiteral("W%1").arg(24 + i);
    }
    const QStringList styles = {QStringLiteral("Q1"), QStringLiteral("Q2")};
    const QStringList colours = {QStringLiteral("RED"), QStringLiteral("BLUE")};
    const auto sizesOf = [&](int Style) { return Style == 0 ? tops : trousers; };
    // The size groups are otherwise emptied once for the whole suite, so groups left here would
    // reach the tests that follow.
    const auto cleanUp = [] {
        Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
        Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
        Sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'Q_/%'"));
        Sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID LIKE 'Q_/%'"));
    };
    // Clears what an aborted run may have left, since the inserts below could meet the same codes
    // again.
    cleanUp();
    // The destructor also runs when an ASSERT leaves the test early, which a call at the end of
    // the body would miss.
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{cleanUp};
    Sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('上衣'), ('裤子')"));
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < sizes; ++i) {
            Sql(QStringLiteral("INSERT INTO CM_C_ITEM (C_NAME, CM_ID, CM_INDEX) VALUES ('%1', '%2', %3)")
                    .arg(s == 0 ? QStringLiteral("上衣") : QStringLiteral("裤子"), sizesOf(s)[i])
                    .arg(i + 1));
            for (const QString &colour : colours) {
                // The tops' sizes contain a slash themselves, so a code such as "Q1/RED/150/76A"
                // has four parts and its size is everything after the second slash.
                const QString id = styles[s] + u'/' + colour + u'/' + sizesOf(s)[i];
                Sql(QStringLiteral(
                        "INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) VALUES ('%1','外套','件',1,0)")
                        .arg(id));
                Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES (0,'%1',%2,100,150)")
                        .arg(id)
                        .arg(50 + 10 * s));
            }
        }
    // Size i of every line: 100 + i pieces, at 50 a piece for Q1 and 60 for Q2.
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    int row = 0;
    for (int s = 0; s < 2; ++s)
        for (const QString &colour : colours)
            for (int i = 0; i < sizes; ++i) {
                scan(w, styles[s] + u'/' + colour + u'/' + sizesOf(s)[i]);
                // The quantity tells the size: every column has a figure of its own, 100 to 123,
                // so a swapped or missing column changes the row's text. The assertion stops at
                // the first refusal, as the later rows would build on it.
                ASSERT_TRUE(enter(w, row++, QStringLiteral("QUANTITY"), QString::number(100 + i)));
            }
    // This document is saved but not posted; print works on it as it stands.
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_EQ(w->Lines().RecordCount(), 4 * sizes);
    const std::vector<PrintedPage> pages = print(w, shippedSizeGrid());
    ASSERT_GE(pages.size(), 1u);
    expectInsidePages(pages, 8);
    // The figures of one row and their sum: 24 * 100 plus 0 + 1 + ... + 23 = 276 makes 2676
    // pieces.
    QStringList figures;
    int rowPieces = 0;
    for (int i = 0; i < sizes; ++i) {
        figures << QString::number(100 + i);
        rowPieces += 100 + i;
    }
    const QStringList rows = allRows(pages);
    const QString all = rows.join(u'\n');
    // Both layers of size titles have to be repeated on every page, each as one unbroken row in
    // size order.
    for (const QString &title : {tops.join(u' '), trousers.join(u' ')})
        EXPECT_EQ(rows.filter(title).size(), static_cast<qsizetype>(pages.size())) << qPrintable(title) << "\n"
                                                                                   << qPrintable(all);
    for (int s = 0; s < 2; ++s) {
        for (const QString &colour : colours) {
            // The amounts are 50 * 2676 = 133,800.00 for Q1 and 60 * 2676 = 160,560.00 for Q2.
            const QString line = QStringLiteral("%1 %2 %3 %4 %5")
                                     .arg(styles[s], colour, figures.join(u' '))
                                     .arg(rowPieces)
                                     .arg(money((50 + 10 * s) * rowPieces));
            EXPECT_EQ(rows.count(line), 1) << qPrintable(line) << "\n" << qPrintable(all);
        }
        // Two colours double every figure: the total row runs 200, 202 and so on to 246, then 5352
        // pieces, with 267,600.00 for Q1.
        QStringList twice;
        for (int i = 0; i < sizes; ++i)
            twice << QString::number(2 * (100 + i));
        const QString total = QStringLiteral("小计 %1 %2 %3")
                                  .arg(twice.join(u' '))
                                  .arg(2 * rowPieces)
                                  .arg(money(2 * (50 + 10 * s) * rowPieces));
        EXPECT_EQ(rows.count(total), 1) << qPrintable(total) << "\n" << qPrintable(all);
    }
    // All four rows make 4 * 2676 = 10704 pieces. The factor 220 is two colours at 50 and two at
    // 60, which gives 588,720.00. The figures in between are not compared here.
    EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^合计 .* %1 %2$")
                                                 .arg(4 * rowPieces)
                                                 .arg(QRegularExpression::escape(money(220 * rowPieces)))))
                  .size(),
              1)
        << qPrintable(all);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const std::vector<Word> &words = pages[i].words;
        // The amounts print at the table's own size, in the figures' font.
        double amount = 0;
        for (const Word &word : words)
            if (word.text.endsWith(QStringLiteral(".00")))
                amount = std::max(amount, word.bottom - word.top);
        // With no amount on the page the limit below would be negative, and any size of print
        // would pass.
        ASSERT_GT(amount, 0);
        // Where amounts are 12 points high, a figure or size code needs at least 7.9; the 0.1
        // allows for rounding.
        const double readable = amount * 2 / 3 - 0.1;
        for (const Word &word : words) {
            if (figures.contains(word.text) || tops.contains(word.text) || trousers.contains(word.text))
                EXPECT_GE(word.bottom - word.top, readable) << qPrintable(word.text);
            // Compares every word with every other one and allows an overlap of 0.2 points, less
            // than the goods name test does, since narrow neighbouring columns are what can
            // collide here.
            for (const Word &other : words)
                if (&other != &word)
                    EXPECT_FALSE(std::min(word.right, other.right) - std::max(word.x, other.x) > 0.2
                                 && std::min(word.bottom, other.bottom) - std::max(word.top, other.top) > 0.2)
                        << qPrintable(word.text + QStringLiteral(" over ") + other.text);
        }
    }
}
} // namespace

// A memo typed into the window, printed with copies of the shipped formats
// that move it out of the title: above the size table in the table's band,
// or into the page header of the standard format. Every memo line, every
// goods line and the totals print, none under the page footer.
TEST_F(DocumentPagingTest, AMemoBesideTheLinesInTheirBandOrThePageHeaderKeepsEveryLine)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    QStringList memo;
    for (int n = 1; n <= 60; ++n)
        memo << QStringLiteral("R%1").arg(n);
    DocumentWindow *w = postedReceipt(memo.join(u'\n'));
    ASSERT_NE(w, nullptr);
    // The first pass puts the memo above the size table, the second into the standard format's
    // page header.
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "the memo in the page header" : "the memo above the size table");
        ReportFormat f = shipped(QString::fromUtf8(header ? "标准格式" : "颜色尺码"));
        ASSERT_FALSE(f.pages.empty());
        paper(f, 210, 148);
        std::vector<ReportBand> &bands = f.pages[0].bands;
        ReportObject moved;
        for (ReportBand &b : bands)
            for (auto o = b.objects.begin(); o != b.objects.end(); ++o)
                if (o->name == u"MEMO") {
                    moved = *o;
                    // The copy is made first because erasing ends the iterator, and the break
                    // leaves the loop before it would be advanced.
                    b.objects.erase(o);
                    break;
                }
        // If the format had no such object, the loops below would insert an empty one, and the
        // missing memo would look like a printing failure.
        ASSERT_EQ(moved.name, QStringLiteral("MEMO"));
        for (ReportBand &b : bands) {
            if (!header && b.type == BandType::ReportSummary) {
                // The band's other objects move down by 8 mm and the band grows by as much, so the
                // memo gets the free strip at the top. What it needs beyond that must come from
                // growth while printing.
                for (ReportObject &o : b.objects)
                    o.top += 8;
                moved.top = 0;
                b.objects.insert(b.objects.begin(), moved);
                b.height += 8;
            }
            if (header && b.type == BandType::PageHeader) {
                for (ReportObject &o : b.objects)
                    o.top += 8;
                moved.top = 0;
                b.objects.push_back(moved);
                b.height += 8;
            }
        }
        const std::vector<PrintedPage> pages = print(w, f);
        ASSERT_GE(pages.size(), 2u);
        expectInsidePages(pages, 8);
        QStringList words;
        for (const PrintedPage &p : pages)
            for (const Word &word : p.words)
                words << word.text;
        const auto times = [&](const QString &Word) { return static_cast<int>(words.count(Word)); };
        // A page header prints again on every page, so the memo is expected as many times as there
        // are pages. In the table's band it appears once.
        const int copies = header ? static_cast<int>(pages.size()) : 1;
        EXPECT_EQ(times(QStringLiteral("备注：R1")), copies);
        for (const QString &line : memo.mid(1))
            EXPECT_EQ(times(line), copies) << qPrintable(line);
        if (!header) {
            expectSizeGrid(allRows(pages));
            continue;
        }
        // The goods lines and the grand total must still print once, although the repeated memo
        // takes up a good part of each page.
        for (int n = 1; n <= 7; ++n)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(times(goods(n, c)), 1) << qPrintable(goods(n, c));
        EXPECT_TRUE(allRows(pages).contains(QStringLiteral("合计 252 20,160.00")))
            << qPrintable(allRows(pages).join(u'\n'));
    }
}
