/*
 * Sends query results out of the window and reads the files back with outside programs, so that
 * the checks rest on what was written and not on the window's model. workbookRows gets a
 * workbook's cells through Python, while printedText clicks the print button, steers the preview
 * from a callback and turns the PDF into text. The tests then compare that text with literals or
 * with values computed from the number of rows asked for. Tests that print are skipped where
 * pdftotext is not installed; a failed Python run counts as a failure.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryConditionPanel.h"
#include "client/queries/QueryFilterBar.h"
#include "client/queries/QueryGroupBox.h"
#include "client/queries/QueryPrinting.h"
#include "client/queries/tests/QueryWindowFixture.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <numeric>

// What leaves the query window: workbooks (masked costs, the size grid) and
// the grid print.

using namespace quendix;
using quendix::test::openedUrls;
using quendix::test::QueryWindow;
using quendix::test::Sql;
using quendix::test::WhenShown;

namespace {

// The rows of a workbook's first sheet, cells joined by "|", as the Debian
// package python3-openpyxl reads them.
QStringList workbookRows(const QString &File)
{
    QProcess python;
    // With -c, sys.argv[1] is the first argument after the script, here the file. The workbook is
    // loaded without data_only, so a formula would come back as its text; the sums the tests
    // expect are plain numbers. Number formats are not applied either: 20 reads as "20", not
    // "20.00".
    python.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl,sys\n"
                                 "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "for r in ws.iter_rows(values_only=True): print('|'.join('' if v is None else "
                                 "str(v) for v in r))"),
                  File});
    // waitForFinished is also false when Python could not start or ran over 30 seconds. An ASSERT
    // cannot be used in a function that returns a value, so the failure is recorded and the empty
    // list stops the caller at its check of the row count.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    // Drops the empty part after the last newline. A row of several empty cells survives, as its
    // bars are still there.
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

namespace {

// The window's print button through the preview into Pdf, read back as text
// (pages split by form feeds).
QString printedText(TQueryPublicFrm &W, const QString &PdfToText, const QString &Pdf,
                    const std::function<void(QPrinter &)> &Dialog = {})
{
    // The callback has to be in place before the click, because the preview is handled while the
    // click is being processed and pdftotext reads the file straight afterwards.
    WhenShown(QStringLiteral("QueryPrintPreview"), [Pdf, Dialog](QWidget *d) {
        auto *preview = static_cast<QPrintPreviewDialog *>(d);
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(Pdf);
        // Stands in for choices made in a print dialog: it runs once the output is set to the PDF
        // and before anything is printed. Without a function given, the printer keeps its
        // defaults.
        if (Dialog)
            Dialog(*preview->printer());
        // print() is what writes the file; accept() alone would close the preview and leave no
        // PDF.
        preview->findChild<QPrintPreviewWidget *>()->print();
        preview->accept();
    });
    QTest::mouseClick(W.findChild<QPushButton *>(QStringLiteral("PrintButton")), Qt::LeftButton);
    QProcess p;
    // -layout keeps the columns side by side on their line, which the row patterns of the tests
    // rely on, and "-" sends the text to standard output.
    p.start(PdfToText, {QStringLiteral("-layout"), Pdf, QStringLiteral("-")});
    // A run by hand with QUENDIX_GRID_PRINT_ROWS set may produce a very large PDF, so the wait
    // then has no limit (-1).
    EXPECT_TRUE(p.waitForFinished(qEnvironmentVariableIsSet("QUENDIX_GRID_PRINT_ROWS") ? -1 : 30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Runs the same steps twice, first with the right to see costs and then without it; nothing here
// switches the user back, so the order matters. Without the right the view keeps the cost column
// but shows 无权限 in cell and footer, the click script gets no figure, and the workbook leaves the
// column out altogether.
TEST_F(QueryWindow, CostsReachNeitherTheExportNorTheClickScriptWithoutTheRight)
{
    for (bool costless : {false, true}) {
        if (costless)
            asCostlessUser();
        TQueryPublicFrm *w =
            open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                  QStringLiteral("ID_VALUE.Text=K1/01/M"), QStringLiteral("RQ=ALL")});
        ASSERT_NE(w, nullptr);
        w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
        QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
        // The condition leaves one row, so the sum of the cost and the cell's cost are the same
        // 20.00.
        ASSERT_EQ(view->model()->rowCount(), 1);
        EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("COST")),
                  costless ? QStringLiteral("无权限") : QStringLiteral("20.00"));
        EXPECT_EQ(cell(*w, TQueryPublicFrm::DetailLevel, 0, 3),
                  costless ? QStringLiteral("无权限") : QStringLiteral("20.00"));

        // The click opens query 2996 with the row's goods and what it saw of
        // the cost, whose column the user hid.
        view->setColumnHidden(3, true);
        w->ClickCell(TQueryPublicFrm::DetailLevel, 0, 0);
        view->setColumnHidden(3, false);
        TQueryPublicFrm *next = nullptr;
        // ClickCell hands back no window, so the one it opened is looked for among the top-level
        // widgets. The visibility test passes over the window that the first round closed, should
        // it still exist.
        for (QWidget *t : QApplication::topLevelWidgets()) {
            if (auto *q = qobject_cast<TQueryPublicFrm *>(t); q && q->Tag() == 2996 && q->isVisible())
                next = q;
        }
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->Query().Conditions().Value(QStringLiteral("GOODS_VALUE"))->Text(), QStringLiteral("K1/01/M"));
        // The script sees the bare value 20 and not the 20.00 drawn in the cell.
        EXPECT_EQ(next->Query().Conditions().Value(QStringLiteral("NOTE_VALUE"))->Text(),
                  costless ? QStringLiteral("none") : QStringLiteral("20"));
        next->close();

        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QString file = out.filePath(QStringLiteral("q.xlsx"));
        // The name is given without an ending, so the .xlsx checked below has to come from the
        // export. The answer must be queued before the click that asks for it.
        m_prompts->answerText(out.filePath(QStringLiteral("q")));
        // The list of opened addresses outlives a round; left uncleared, the second round would
        // find two entries.
        openedUrls().urls.clear();
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("ExportButton")), Qt::LeftButton);
        // Named .xlsx and handed to the desktop's program for it.
        EXPECT_EQ(openedUrls().urls, QList<QUrl>{QUrl::fromLocalFile(file)});
        const QStringList lines = workbookRows(file);
        // Title, captions, the one row and the sums.
        ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
        // Just the first cell is compared, since the title row is read as wide as the sheet and
        // may end in empty cells.
        EXPECT_EQ(lines[0].section(u'|', 0, 0), QStringLiteral("库存明细"));
        EXPECT_EQ(lines[1], costless ? QStringLiteral("商品|库房|数量") : QStringLiteral("商品|库房|数量|成本"));
        EXPECT_EQ(lines[2], costless ? QStringLiteral("K1/01/M|S1|2") : QStringLiteral("K1/01/M|S1|2|20"));
        // The sum row under the summed columns.
        EXPECT_EQ(lines[3], costless ? QStringLiteral("||2") : QStringLiteral("||2|20"));
        w->close();
    }
}

// The 二维 view leaves for a workbook as it is shown: each size column under
// its size, and added up under the grid as the quantity is.
TEST_F(QueryWindow, TheSizeGridsWorkbookHasTheSizesAndTheirSums)
{
    // Both size tables are emptied first, so that S and M are the only sizes whatever stood there
    // before.
    Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
    Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
    Sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('上衣')"));
    Sql(QStringLiteral("INSERT INTO CM_C_ITEM (C_NAME, CM_ID, CM_INDEX) VALUES ('上衣', 'S', 1), ('上衣', 'M', 2)"));
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->BuildSizeGrid({QStringLiteral("QTY"), {}, {}}, true);
    // Kept as built: the question to build it again is answered No.
    m_prompts->answer(PromptAnswer::No);
    // Switching to the size level raises the question, so its answer is queued before this call.
    w->SetCurrentLevel(TQueryPublicFrm::SizeLevel);
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::SizeLevel);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString file = out.filePath(QStringLiteral("grid.xlsx"));
    w->ExportExcel(file);
    const QStringList rows = workbookRows(file);
    // Title, captions, (K1, 01, S1), (K1, 02, S2), (K2, 01, S1), the sums.
    ASSERT_EQ(rows.size(), 6) << rows.join(u'\n').toStdString();
    // The columns are found by their captions, so the test does not depend on how many columns
    // precede the sizes. split keeps empty cells, so an index in the caption row is valid in the
    // sum row too.
    const QStringList captions = rows[1].split(u'|');
    const qsizetype small = captions.indexOf(QStringLiteral("S"));
    const qsizetype medium = captions.indexOf(QStringLiteral("M"));
    const qsizetype quantity = captions.indexOf(QStringLiteral("数量"));
    ASSERT_GE(small, 0) << rows[1].toStdString();
    ASSERT_GE(medium, 0) << rows[1].toStdString();
    ASSERT_GE(quantity, 0) << rows[1].toStdString();
    const QStringList sums = rows[5].split(u'|');
    // Size S adds up as 1 + 3 + 4 = 8 over the three rows and M as 2, which together give the
    // quantity of 10. value() yields an empty string past the end, so a sum row that is too short
    // fails the comparison and does not crash.
    EXPECT_EQ(sums.value(small), QStringLiteral("8"));
    EXPECT_EQ(sums.value(medium), QStringLiteral("2"));
    EXPECT_EQ(sums.value(quantity), QStringLiteral("10"));
}

// A text longer than a workbook's cell holds refuses the export, and no
// workbook without the rows after it is left behind.
TEST_F(QueryWindow, AWorkbookThatCannotHoldACellIsNotLeftHalfWritten)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2998"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString file = out.filePath(QStringLiteral("long.xlsx"));
    // An xlsx cell holds at most 32,767 characters.
    try {
        w->ExportExcel(file);
        ADD_FAILURE() << "the export took a text of 40,000 characters";
    } catch (const Exception &e) {
        // Only the start of the message is fixed here; the reason after the colon is left open.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("对不起，不能写入文件“%1”：").arg(file)))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(file));
}

// 界面打印管理器 prints the view as it is shown: sorted, filtered, grouped
// with the group footers, and the chart on a chart page.
TEST_F(QueryWindow, GridPrintShowsTheRowsAsTheViewDoes)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2994"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const auto print = [&](const QString &Name) { return printedText(*w, pdftotext, out.filePath(Name)); };
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    // Sorting and filtering are both set on the view before the first print, which must follow
    // them.
    view->sortByColumn(3, Qt::DescendingOrder);
    w->findChild<QCheckBox *>(QStringLiteral("FilterCheck"))->setChecked(true);
    w->Filter(TQueryPublicFrm::DetailLevel).SetFilter(3, QStringLiteral(">=2"));
    QString text = print(QStringLiteral("sorted.pdf"));
    QStringList goods;
    // Picks the goods IDs out of the printed lines: a line counts when it has a K and a slash, and
    // an ID such as K2/01/S is seven characters long.
    for (const QString &line : text.split(u'\n')) {
        const qsizetype at = line.indexOf(QStringLiteral("K"));
        if (at >= 0 && line.contains(u'/'))
            goods.append(line.mid(at, 7));
    }
    // The order is that of the amounts 30.25, 20.50, 10.00 and 2.00. The row with 1.00 fails the
    // filter, which leaves the sum of 62.75 checked below.
    EXPECT_EQ(goods,
              (QStringList{QStringLiteral("K2/01/S"), QStringLiteral("K1/01/M"), QStringLiteral("K1/01/S"),
                           QStringLiteral("K2/02/M")}))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("金额 >=2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("62.75"))) << text.toStdString();

    // The filter of the first print is still on, so 丙公司, whose only row has 1.00, has no part in
    // this one. The other two groups keep all their rows.
    w->findChild<QCheckBox *>(QStringLiteral("GroupCheck"))->setChecked(true);
    w->GroupBox(TQueryPublicFrm::DetailLevel)->SetFields({QStringLiteral("CUSTNO")});
    text = print(QStringLiteral("grouped.pdf"));
    const qsizetype yi = text.indexOf(QStringLiteral("往来单位：乙公司"));
    const qsizetype jia = text.indexOf(QStringLiteral("往来单位：甲公司"));
    // With both headings found and in this order, the text between them belongs to 乙公司 alone, so
    // 22.50 (20.50 + 2.00) has to stand in its group and not just somewhere on the page.
    ASSERT_GE(yi, 0) << text.toStdString();
    ASSERT_GT(jia, yi) << text.toStdString();
    EXPECT_TRUE(text.mid(yi, jia - yi).contains(QStringLiteral("22.50"))) << text.toStdString();
    EXPECT_TRUE(text.mid(jia).contains(QStringLiteral("40.25"))) << text.toStdString();

    w->Pages().setCurrentIndex(2);
    ASSERT_EQ(w->Pages().currentIndex(), 2);
    print(QStringLiteral("chart.pdf"));
    const QString chart = out.filePath(QStringLiteral("chart.pdf"));
    // The text read back is not used for the chart; the check is that a file of some size was
    // written.
    EXPECT_GT(QFile(chart).size(), 1000);
    // Two copies to a PDF file, which makes none itself.
    const QString copies = out.filePath(QStringLiteral("copies.pdf"));
    printedText(*w, pdftotext, copies, [](QPrinter &Printer) { Printer.setCopyCount(2); });
    QProcess info;
    // pdfinfo comes from the same poppler-utils package as pdftotext. The chart takes one page, so
    // two copies make exactly two.
    info.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {copies});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(
        QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
}

// A view longer than a page: every page has the window's caption at its
// head, the maker and the date at its foot and the column titles; the
// summary heads the first page only; no row is lost or printed twice at a
// page break. The status bar counts the pages as they are built.
TEST_F(QueryWindow, GridPrintRepeatsCaptionAndMakerOnEveryPage)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const int count = 150;
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=%1").arg(count)});
    ASSERT_NE(w, nullptr);
    auto *status = w->findChild<QLabel *>(QStringLiteral("StatusProgress"));
    ASSERT_NE(status, nullptr);
    QStringList shown;
    // Connected before printing starts, so that no text is missed. By the time the signal arrives
    // the label must already show the same text.
    QObject::connect(w, &TQueryPublicFrm::ProgressShown, w, [&](const QString &Text) {
        EXPECT_EQ(status->text(), Text);
        shown.append(Text);
    });
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString text = printedText(*w, pdftotext, out.filePath(QStringLiteral("long.pdf")));
    QStringList pages = text.split(u'\f');
    // pdftotext ends each page with a form feed, so the split leaves a blank part at the end that
    // is no page.
    while (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    ASSERT_GE(pages.size(), 3) << text.toStdString();

    // The name is looked up for the user of the session, so the test does not depend on who is
    // logged in.
    const QString maker = QStringLiteral("制表人：")
        + GETVALUE(QStringLiteral("Users"), QStringLiteral("Nbr"), QStringLiteral("UserId"),
                   {Variant(Session().PUB_UserId)})
              .toString();
    // MultilineOption lets ^ and $ match at every line of the page. The row pattern takes lines
    // such as "17  r17" and nothing else on them, so captions, summary and foot are not mistaken
    // for rows.
    const QRegularExpression titles(QStringLiteral("^\\s*数\\s+行\\s*$"), QRegularExpression::MultilineOption);
    const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+r(\\d+)\\s*$"), QRegularExpression::MultilineOption);
    std::vector<int> printed;
    for (int p = 0; p < pages.size(); ++p) {
        const QString &page = pages.at(p);
        // Trimming the page first makes its first and last lines the caption and the foot,
        // whatever blank space surrounds them.
        const QStringList lines = page.trimmed().split(u'\n');
        EXPECT_EQ(lines.first().trimmed(), w->windowTitle()) << p << page.toStdString();
        EXPECT_TRUE(lines.last().contains(maker)) << p << page.toStdString();
        EXPECT_TRUE(lines.last().contains(QStringLiteral("制表日期："))) << p << page.toStdString();
        EXPECT_TRUE(titles.match(page).hasMatch()) << p << page.toStdString();
        // One comparison covers both sides: the summary must be on the first page and must be
        // missing from the others.
        EXPECT_EQ(page.contains(QStringLiteral("行数：%1").arg(count)), p == 0) << p << page.toStdString();
        for (auto m = row.globalMatch(page); m.hasNext();) {
            const QRegularExpressionMatch r = m.next();
            // Both cells carry the row's number, so unequal numbers mean that cells of different
            // rows were printed on one line.
            EXPECT_EQ(r.captured(1), r.captured(2));
            printed.push_back(r.captured(1).toInt());
        }
    }
    // The numbers 1 to 150 in order, which a lost, repeated or misplaced row at a page break would
    // upset.
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(printed, expected);

    // Preview and printing each build the pages, counting up to 100%, then
    // clear the panel.
    ASSERT_FALSE(shown.isEmpty());
    const QRegularExpression percent(QStringLiteral("^正在整理打印数据\\.\\.\\.(\\d+)%$"));
    // Walks the recorded texts build by build: percentages must rise strictly, and an empty text
    // may only follow 100, after which counting restarts from 0. Two empty texts in a row would
    // fail, because last is then 0.
    int last = 0;
    int builds = 0;
    for (const QString &t : shown) {
        if (t.isEmpty()) {
            EXPECT_EQ(last, 100);
            ++builds;
            last = 0;
            continue;
        }
        const QRegularExpressionMatch m = percent.match(t);
        ASSERT_TRUE(m.hasMatch()) << t.toStdString();
        EXPECT_GT(m.captured(1).toInt(), last) << t.toStdString();
        last = m.captured(1).toInt();
    }
    EXPECT_GE(builds, 1);
    EXPECT_TRUE(shown.back().isEmpty());
    EXPECT_TRUE(status->text().isEmpty());
}

// The print dialog's range and copies, collated or not, to a PDF file,
// which makes no copies itself: each page printed holds the rows it holds
// when every page prints once.
TEST_F(QueryWindow, GridPrintTakesTheDialogsRangeAndCopies)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=150")});
    ASSERT_NE(w, nullptr);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // The rows on each page printed.
    const auto print = [&](const std::function<void(QPrinter &)> &Dialog) {
        const QString pdf = out.filePath(QStringLiteral("copies.pdf"));
        // The same file name serves each case, so the old file goes first; otherwise a print that
        // wrote nothing would be judged by the pages of the case before.
        QFile::remove(pdf);
        const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+r\\d+\\s*$"), QRegularExpression::MultilineOption);
        std::vector<std::vector<int>> pages;
        for (const QString &page : printedText(*w, pdftotext, pdf, Dialog).split(u'\f')) {
            if (page.trimmed().isEmpty())
                continue;
            pages.emplace_back();
            for (auto m = row.globalMatch(page); m.hasNext();)
                pages.back().push_back(m.next().captured(1).toInt());
        }
        return pages;
    };
    // The reference print with the printer's defaults. At least three pages are needed, because
    // the cases below ask for pages 2 and 3.
    const std::vector<std::vector<int>> once = print({});
    ASSERT_GE(once.size(), 3u);
    // A from of 0 leaves the range at all pages. An empty list of pages stands for each page in
    // order, repeated as a whole for each copy.
    struct Case {
        const char *what;
        int from, to, copies;
        bool collate;
        std::vector<int> pages; // 1-based, of the pages printed once
    };
    // Uncollated copies come page by page, 2,2,2,3,3,3; collated they would be 2,3,2,3,2,3.
    const Case cases[] = {
        {"pages 2 to 3", 2, 3, 1, true, {2, 3}},
        {"two copies", 0, 0, 2, true, {}},
        {"pages 2 to 3, three copies not collated", 2, 3, 3, false, {2, 2, 2, 3, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // With three pages printed once, the case of two copies expands to 1,2,3,1,2,3.
        std::vector<int> pages = c.pages;
        if (pages.empty())
            for (int copy = 0; copy < c.copies; ++copy)
                for (int p = 1; p <= static_cast<int>(once.size()); ++p)
                    pages.push_back(p);
        std::vector<std::vector<int>> expected;
        for (int p : pages)
            expected.push_back(once[static_cast<size_t>(p - 1)]);
        EXPECT_EQ(print([&](QPrinter &Printer) {
                      if (c.from > 0) {
                          Printer.setPrintRange(QPrinter::PageRange);
                          Printer.setFromTo(c.from, c.to);
                      }
                      Printer.setCopyCount(c.copies);
                      Printer.setCollateCopies(c.collate);
                  }),
                  expected);
    }
}

// A view wider than the paper, over several pages: every figure prints
// whole, once, each sum under the grid, and the column titles on every page.
TEST_F(QueryWindow, GridPrintKeepsEveryFigureOfAViewWiderThanThePaper)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // QUENDIX_GRID_PRINT_ROWS: a larger view for a run by hand.
    const int count = qEnvironmentVariableIntValue("QUENDIX_GRID_PRINT_ROWS") > 0
        ? qEnvironmentVariableIntValue("QUENDIX_GRID_PRINT_ROWS")
        : 300;
    const int columns = 16;
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2993"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=%1").arg(count)});
    ASSERT_NE(w, nullptr);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString text = printedText(*w, pdftotext, out.filePath(QStringLiteral("wide.pdf")));
    QStringList pages = text.split(u'\f');
    while (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    ASSERT_GE(pages.size(), 2) << text.toStdString();
    // Counts each printed word, so a figure cut in two at a page edge counts 0 and one printed
    // twice counts 2; only 1 passes.
    QHash<QString, int> words;
    for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        ++words[word];
    // Writes cents as the grid prints them, with commas every three digits from the right:
    // 100000125 becomes 1000001, then 1,000,001, and with the cents 1,000,001.25.
    const auto money = [](qint64 Cents) {
        QString whole = QString::number(Cents / 100);
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, u',');
        return whole + u'.' + QStringLiteral("%1").arg(Cents % 100, 2, 10, QLatin1Char('0'));
    };
    // Collected rather than checked one by one, so that a broken print gives one message and not
    // thousands.
    QStringList missing;
    for (int k = 1; k <= columns; ++k) {
        // Column k holds k million plus the row number plus 0.25, which makes each figure unique
        // while there are fewer than a million rows. That is why a count of exactly 1 can be asked
        // for.
        for (int g = 1; g <= count; ++g)
            if (const QString figure = money((k * 1000000LL + g) * 100 + 25); words.value(figure) != 1)
                missing << figure;
        // The sum of that series over the rows. For column 1 and 300 rows it is 300,000,000 +
        // 45,150 + 75 = 300,045,225.00. The 64-bit casts keep large row counts from overflowing.
        const QString sum = money((count * k * 1000000LL + qint64(count) * (count + 1) / 2) * 100 + count * 25);
        if (words.value(sum) != 1)
            missing << sum;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " figures not read whole once, e.g. "
                                   << qPrintable(missing.mid(0, 8).join(u' ')) << "\n"
                                   << qPrintable(pages.back().right(1500));
    for (int p = 0; p < pages.size(); ++p) {
        // The space after 金额1 keeps 金额10 to 金额16 from matching. First and last title on each page
        // mean that the columns are fitted to the paper's width and not spread over neighbouring
        // pages.
        EXPECT_TRUE(pages[p].contains(QStringLiteral("金额1 "))) << p;
        EXPECT_TRUE(pages[p].contains(QStringLiteral("金额%1").arg(columns))) << p;
    }
}

// The 二维 view prints its size columns under their sizes, a layer's code
// above the next's, as the workbook does, with their rows and sums.
TEST_F(QueryWindow, GridPrintOfTheSizeGridTitlesEachColumnByItsSizes)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Two layers of two sizes each, so that both have to share the same two size columns.
    Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
    Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
    Sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('上衣'), ('裤子')"));
    Sql(QStringLiteral("INSERT INTO CM_C_ITEM (C_NAME, CM_ID, CM_INDEX) VALUES ('上衣', 'S', 1), ('上衣', 'M', 2),"
                       " ('裤子', '28', 1), ('裤子', '29', 2)"));
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->BuildSizeGrid({QStringLiteral("QTY"), {}, {}}, true);
    m_prompts->answer(PromptAnswer::No);
    w->SetCurrentLevel(TQueryPublicFrm::SizeLevel);
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::SizeLevel);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QStringList rows;
    // -layout pads the columns with runs of spaces; simplified() reduces these to one, so that
    // rows compare as plain text.
    for (const QString &line : printedText(*w, pdftotext, out.filePath(QStringLiteral("grid.pdf"))).split(u'\n'))
        rows << line.simplified();
    // Sizes with the same CM_INDEX share a column, S with 28 and M with 29.
    EXPECT_TRUE(rows.contains(QStringLiteral("商品 颜色 库房 S/28 M/29 数量 成本"))) << qPrintable(rows.join(u'\n'));
    // A size without stock prints as 0. The last line holds the sums: 1 + 3 + 4 = 8, 2, 10 and 30
    // + 30 + 40 = 100.00.
    for (const char *row : {"K1 01 S1 1 2 3 30.00", "K1 02 S2 3 0 3 30.00", "K2 01 S1 4 0 4 40.00", "8 2 10 100.00"})
        EXPECT_TRUE(rows.contains(QString::fromUtf8(row))) << row << "\n" << qPrintable(rows.join(u'\n'));
}

// The grid print to a PDF file: its text holds the emoji and the Chinese
// characters past U+FFFF of a group's title and of the cells, which Qt's
// writer draws but leaves out of the text, and the space after each.
TEST_F(QueryWindow, GridPrintsPdfTextHoldsEveryCharacter)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The request is filled by hand and passed to PrintQuery without a window. The rows are a
    // group's title (first flag), a plain row and a group's footer (second flag), so that each
    // kind is drawn with such characters.
    QueryPrintRequest r;
    r.title = QStringLiteral("往来");
    r.table.captions = {QStringLiteral("单位"), QStringLiteral("数量")};
    r.table.rows = {{true, false, {QStringLiteral("往来单位：𠮷野 👕 公司")}},
                    {false, false, {QStringLiteral("刘䶮 😀 先生"), QStringLiteral("3")}},
                    {false, true, {QStringLiteral("小计 🧥"), QStringLiteral("3")}}};
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString pdf = out.filePath(QStringLiteral("grid.pdf"));
    WhenShown(QStringLiteral("QueryPrintPreview"), [pdf](QWidget *d) {
        auto *preview = static_cast<QPrintPreviewDialog *>(d);
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(pdf);
        preview->findChild<QPrintPreviewWidget *>()->print();
        preview->accept();
    });
    PrintQuery(r);
    QProcess p;
    // -raw gives the text in the order it was written to the PDF, without padding between columns,
    // so a row's cells can be expected one space apart.
    p.start(pdftotext, {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char *line : {"往来单位：𠮷野 👕 公司", "刘䶮 😀 先生 3", "小计 🧥 3"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << qPrintable(text);
}
