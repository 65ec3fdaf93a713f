/*
 * Drives a document window as a user would and checks what it shows: column titles, cell texts,
 * footer sums, header texts and the digit cells of amounts. The helpers find cells by column
 * title, so the tests do not depend on column numbers, and stored rows are read back with SQL
 * where the shown text is not enough. A typical test opens and shows the window, starts a document
 * with ToolButton3, sets the supplier, scans goods and saves with ToolButton7. The display formats
 * are session state that outlives a single window, so CompanyFormats sets them for one test and
 * clears them afterwards.
 */
#include "client/core/SessionValues.h"
#include "client/documents/MoneyCellDelegate.h"
#include "client/documents/tests/DocumentFixture.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace quendix;
using namespace quendix::test;

namespace {

// The company's display formats as the login takes them, for one test;
// cleared again after it.
struct CompanyFormats {
    // Built before the window is opened in the tests that use it, so the formats are already in
    // the session when the window is made.
    CompanyFormats(const QString &Price, const QString &Quantity, const QString &Amount)
    {
        UpdateSession([&](SessionValues &v) { v.SetDisplayFormats(Price, Quantity, Amount); });
    }
    // A destructor also runs when a failed ASSERT leaves the test early, so the formats do not
    // reach the next test.
    ~CompanyFormats()
    {
        UpdateSession([](SessionValues &v) {
            v.PUB_PriceDisplayFormat.clear();
            v.PUB_QuantityDisplayFormat.clear();
            v.PUB_AmountDisplayFormat.clear();
        });
    }
    // A copy would clear the formats at its own end while the original is still in use.
    CompanyFormats(const CompanyFormats &) = delete;
    CompanyFormats &operator=(const CompanyFormats &) = delete;
};

// What the user sees of a document window: the grid's columns, its footer
// and the header's texts, in each state of the window.
class DocumentWindowDisplayTest : public DocumentTest
{
protected:
    static QTableView *grid(DocumentWindow *w) { return w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")); }
    // The footer is a table of its own with its own columns, which is why footerUnderColumns has
    // to compare positions.
    static QTableView *footer(DocumentWindow *w)
    {
        return w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1_FOOTER"));
    }

    // Read from the model, so a title's place in the list is its column number in the model;
    // column() relies on that.
    static QStringList titles(DocumentWindow *w)
    {
        QStringList out;
        QAbstractItemModel *m = grid(w)->model();
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }

    // A new document shown at the window's own size, of supplier 1, with
    // the lines of the codes scanned.
    DocumentWindow *shownDocument(const QString &Codes)
    {
        DocumentWindow *w = open();
        // A helper that returns a value cannot use ASSERT, so a window that did not open is handed
        // back as null for the test to check.
        if (!w)
            return nullptr;
        // Shown without a resize, unlike the tests that set 1200 x 600, so the column widths are
        // those of the window's own size.
        w->show();
        press(w, "ToolButton3");
        w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
        scan(w, Codes);
        return w;
    }

    // The grid column showing a field's title, -1 when none.
    static int column(DocumentWindow *w, const QString &title) { return titles(w).indexOf(title); }

    // Gives the display text, with format and currency symbol. The bare value has to be read
    // through the edit role or from the window's lines.
    static QString cell(DocumentWindow *w, int row, const QString &title)
    {
        QAbstractItemModel *m = grid(w)->model();
        return m->index(row, column(w, title)).data().toString();
    }

    // Each footer cell's text where it stands under the grid: the grid's
    // column whose left edge it shares, by that column's title.
    static QStringList footerUnderColumns(DocumentWindow *w)
    {
        QTableView *g = grid(w);
        QTableView *f = footer(w);
        QStringList out;
        // Columns without a footer text are passed over, so the result holds only the label and
        // the sums.
        for (int c = 0; c < f->model()->columnCount(); ++c) {
            const QString text = f->model()->index(0, c).data().toString();
            if (text.isEmpty())
                continue;
            // Each table has its own viewport, so both left edges are brought into the window's
            // coordinates first. They have to match to the pixel: a sum of 4 that stands under no
            // column comes out as "?=4" and fails the comparison.
            const int x = f->viewport()->mapTo(w, QPoint(f->columnViewportPosition(c), 0)).x();
            QString under = QStringLiteral("?");
            for (int gc = 0; gc < g->model()->columnCount(); ++gc)
                if (g->viewport()->mapTo(w, QPoint(g->columnViewportPosition(gc), 0)).x() == x)
                    under = g->model()->headerData(gc, Qt::Horizontal).toString();
            out << under + u'=' + text;
        }
        return out;
    }

    // Edit12 is a label, so it has to be looked up as a QLabel.
    static QString stateText(DocumentWindow *w) { return w->findChild<QLabel *>(QStringLiteral("Edit12"))->text(); }
};

TEST_F(DocumentWindowDisplayTest, TheGridShowsItsColumnsAndTheFooterItsSumsUnderThemInEveryState)
{
    const QStringList shown{QStringLiteral("序号"),     QStringLiteral("款号"), QStringLiteral("品名"),
                            QStringLiteral("计量单位"), QStringLiteral("数量"), QStringLiteral("吊牌价"),
                            QStringLiteral("吊牌金额"), QStringLiteral("折扣"), QStringLiteral("进价"),
                            QStringLiteral("金额"),     QStringLiteral("货位")};
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    w->resize(1200, 600);
    w->show();
    EXPECT_EQ(titles(w), shown) << "browsing an empty set";

    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing());
    EXPECT_EQ(titles(w), shown) << "adding";
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001\nB002"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    // Pending events run first, so the column positions are read after the layout has caught up
    // with the entry.
    QApplication::processEvents();
    // A001 has 3 pieces at 88 with a tag price of 199; B002 has 1 at 12.5, counted twice for its
    // unit, and no tag price. Quantity: 3 + 1 = 4. Tag amount: 3 x 199 = 597. Amount: 264 + 25 =
    // 289.
    const QStringList sums{QStringLiteral("序号=合计"), QStringLiteral("数量=4"), QStringLiteral("吊牌金额=597"),
                           QStringLiteral("金额=289")};
    EXPECT_EQ(footerUnderColumns(w), sums) << "adding";

    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    QApplication::processEvents();
    EXPECT_EQ(titles(w), shown) << "after the save";
    EXPECT_EQ(footerUnderColumns(w), sums) << "after the save";

    press(w, "ToolButton4");
    ASSERT_TRUE(w->Editing());
    QApplication::processEvents();
    EXPECT_EQ(titles(w), shown) << "editing";
    EXPECT_EQ(footerUnderColumns(w), sums) << "editing";
}

TEST_F(DocumentWindowDisplayTest, DatesStateAndDiscountsReadAsTheUserExpects)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    auto *date = w->findChild<QDateEdit *>(QStringLiteral("ORDERDATE"));
    // With no document to show, the label stands without a state.
    EXPECT_EQ(stateText(w), QStringLiteral("单据状态："));

    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing());
    EXPECT_EQ(date->text(), date->date().toString(QStringLiteral("yyyy-MM-dd")));
    // An invalid date would turn into an empty text on both sides of the comparison above; the
    // length rules that out.
    EXPECT_EQ(date->text().size(), 10) << qPrintable(date->text());
    EXPECT_EQ(stateText(w), QStringLiteral("单据状态：新单据"));
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    // A001: 88 of a tag price of 199; B002 has no tag price.
    scan(w, QStringLiteral("A001\nB002"));
    // 88 / 199 is 44.22 percent, shown without decimals. Without a tag price there is nothing to
    // take a percentage of, so the cell stays empty.
    EXPECT_EQ(cell(w, 0, QStringLiteral("折扣")), QStringLiteral("44%"));
    EXPECT_EQ(cell(w, 1, QStringLiteral("折扣")), QString());
    // The unit shows its pieces.
    EXPECT_EQ(cell(w, 0, QStringLiteral("计量单位")), QStringLiteral("件 1ｘ1"));
    EXPECT_EQ(cell(w, 1, QStringLiteral("计量单位")), QStringLiteral("条 1ｘ2"));

    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(stateText(w), QStringLiteral("单据状态：未审核"));
    EXPECT_EQ(date->text(), date->date().toString(QStringLiteral("yyyy-MM-dd")));
    // ToolButton10 audits the saved document, which moves the label on from the unaudited state.
    press(w, "ToolButton10");
    EXPECT_EQ(stateText(w), QStringLiteral("单据状态：已审核"));
}

TEST_F(DocumentWindowDisplayTest, TheSaveTakesTheCellStillBeingEdited)
{
    DocumentWindow *w = shownDocument(QStringLiteral("A001"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Lines().RecordCount(), 1);

    // The quantity typed into its cell; the save comes before the cell is left.
    QTableView *g = grid(w);
    const QModelIndex quantity = g->model()->index(0, column(w, QStringLiteral("数量")));
    g->setCurrentIndex(quantity);
    g->edit(quantity);
    // edit() opens the cell's editor and indexWidget hands it out. The typing below ends without
    // Return, so the new quantity is still only in the editor when the save is pressed.
    auto *editor = qobject_cast<QLineEdit *>(g->indexWidget(quantity));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("5"));
    // The save has to take over the open editor first; otherwise the scanned quantity of 1 would
    // be stored and the 5 lost.
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // 5 x 88 = 440, so the amount was worked out again from the typed quantity. The columns have
    // four decimals, and these show in the text form.
    EXPECT_EQ(value(QStringLiteral("SELECT QUANTITY::text||'/'||AMOUNT::text AS V FROM TEST_DOCITM")),
              QStringLiteral("5.0000/440.0000"));
    // The header carries the sum over the lines, here the single line's 5.
    EXPECT_EQ(value(QStringLiteral("SELECT QUANTITY::text AS V FROM TEST_DOC")), QStringLiteral("5.0000"));
}

TEST_F(DocumentWindowDisplayTest, TheTagAmountIsQuantityTimesTagPriceAndItsFooterTheirSum)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    w->resize(1200, 600);
    w->show();
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    // A001 has a tag price of 199, B002 none.
    scan(w, QStringLiteral("A001\nB002"));
    // 2.5 x 199 = 497.5. B002 adds 0, so the footer shows the same figure as the first line.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("2.5")));
    QApplication::processEvents();
    EXPECT_EQ(cell(w, 0, QStringLiteral("吊牌金额")), QStringLiteral("497.5"));
    EXPECT_EQ(cell(w, 1, QStringLiteral("吊牌金额")), QStringLiteral("0"));
    EXPECT_TRUE(footerUnderColumns(w).contains(QStringLiteral("吊牌金额=497.5")))
        << qPrintable(footerUnderColumns(w).join(u' '));

    // Shown, never typed: the lines have no such field.
    QAbstractItemModel *m = grid(w)->model();
    const QModelIndex tag = m->index(0, column(w, QStringLiteral("吊牌金额")));
    EXPECT_FALSE(tag.flags().testFlag(Qt::ItemIsEditable));
    // The flag only keeps the grid from opening an editor; setData can be called without asking
    // for it, so it has to refuse as well.
    EXPECT_FALSE(m->setData(tag, QStringLiteral("1"), Qt::EditRole));
    EXPECT_EQ(w->Lines().FindField(u"LSJE"), nullptr);
    // Although it is computed, the column is drawn in digit cells like a stored amount.
    EXPECT_NE(dynamic_cast<MoneyCellDelegate *>(grid(w)->itemDelegateForColumn(tag.column())), nullptr);

    // The save stores the lines without it, and the stored lines show it again.
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    QApplication::processEvents();
    EXPECT_EQ(cell(w, 0, QStringLiteral("吊牌金额")), QStringLiteral("497.5"));
    EXPECT_TRUE(footerUnderColumns(w).contains(QStringLiteral("吊牌金额=497.5")));

    // A line taken out takes its tag amount out of the footer.
    press(w, "ToolButton4");
    ASSERT_TRUE(w->Editing());
    // Deletes through the data set, not through a button, so the footer has to follow changes of
    // the set itself. The line that remains is B002 without a tag price, which brings the sum from
    // 497.5 to 0.
    w->Lines().First();
    w->Lines().Delete();
    QApplication::processEvents();
    EXPECT_TRUE(footerUnderColumns(w).contains(QStringLiteral("吊牌金额=0")))
        << qPrintable(footerUnderColumns(w).join(u' '));
}

TEST_F(DocumentWindowDisplayTest, ATitleClickSortsTheLinesAndEachRowStaysItsLine)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    w->resize(1200, 600);
    w->show();
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001\nB002"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    // Ends the edit of the line before the sums are noted and the order changes.
    w->Lines().CheckBrowseMode();
    QApplication::processEvents();
    // Noted before the sort: a new order of the lines must leave the sums and their places as they
    // are.
    const QStringList sums = footerUnderColumns(w);
    // A column the user widened keeps its width over the sort.
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    int styleColumn = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("款号"))
            styleColumn = c;
    ASSERT_GE(styleColumn, 0);
    // The width only has to differ from what the column would get by itself, so that a reset
    // during the sort shows.
    grid->horizontalHeader()->resizeSection(styleColumn, 222);

    // One click sorts upwards: B002 with 1 comes before A001 with 3. The first row then shows line
    // number 2, so the number belongs to the line and not to the row.
    clickTitle(w, QStringLiteral("数量"));
    EXPECT_EQ(grid->columnWidth(styleColumn), 222);
    EXPECT_EQ(cell(w, 0, QStringLiteral("款号")), QStringLiteral("B002"));
    EXPECT_EQ(cell(w, 0, QStringLiteral("序号")), QStringLiteral("2"));
    EXPECT_EQ(cell(w, 1, QStringLiteral("款号")), QStringLiteral("A001"));
    EXPECT_EQ(footerUnderColumns(w), sums);

    // The tag amount is no field: its title leaves the order as it is.
    clickTitle(w, QStringLiteral("吊牌金额"));
    EXPECT_EQ(cell(w, 0, QStringLiteral("款号")), QStringLiteral("B002"));

    // What is typed into a sorted row goes to the line shown there, which
    // then takes its place in the order; the save stores it on that line.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("5")));
    // 5 is more than the 3 of A001, so the line moves from row 0 to row 1. Had the entry gone by
    // row number in the unsorted lines, A001 would have changed instead.
    EXPECT_EQ(cell(w, 1, QStringLiteral("款号")), QStringLiteral("B002"));
    EXPECT_EQ(cell(w, 1, QStringLiteral("数量")), QStringLiteral("5"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // Ordered by ITEMNO, the stored lines still have A001 first: sorting the grid does not
    // renumber them.
    EXPECT_EQ(value(QStringLiteral("SELECT STRING_AGG(ID||'='||QUANTITY::text, ',' ORDER BY ITEMNO) AS V "
                                   "FROM TEST_DOCITM")),
              QStringLiteral("A001=3.0000,B002=5.0000"));
}

TEST_F(DocumentWindowDisplayTest, QuantitiesAndPricesShowInTheCompanysFormats)
{
    // The company's formats as the login takes them.
    const CompanyFormats formats(QStringLiteral("0.00"), QStringLiteral("0.0"), {});
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    w->resize(1200, 600);
    w->show();
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001\nB002"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    QApplication::processEvents();
    // A 0 in the format is a digit that is always shown: 3 becomes 3.0, 199 becomes 199.00 and
    // 12.5 becomes 12.50. The footer follows its column's format, so 4 reads 4.0.
    EXPECT_EQ(cell(w, 0, QStringLiteral("数量")), QStringLiteral("3.0"));
    EXPECT_EQ(cell(w, 0, QStringLiteral("吊牌价")), QStringLiteral("199.00"));
    EXPECT_EQ(cell(w, 1, QStringLiteral("进价")), QStringLiteral("12.50"));
    EXPECT_TRUE(footerUnderColumns(w).contains(QStringLiteral("数量=4.0")))
        << qPrintable(footerUnderColumns(w).join(u' '));
    // The cell editor gets the number, not the shown text.
    QAbstractItemModel *m = grid(w)->model();
    EXPECT_EQ(m->index(0, column(w, QStringLiteral("吊牌价"))).data(Qt::EditRole).toString(), QStringLiteral("199"));
}

TEST_F(DocumentWindowDisplayTest, PricesShowTheSymbolOfTheDefaultFormatAndAreEditedAsNumbers)
{
    // A company without formats of its own: "￥#.####" and "#.####".
    const CompanyFormats formats({}, {}, {});
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    w->resize(1200, 600);
    w->show();
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("2.5")));
    QApplication::processEvents();
    // A # shows a decimal only where there is one, so 2.5 is not filled up to four places and 199
    // has no decimal point.
    EXPECT_EQ(cell(w, 0, QStringLiteral("数量")), QStringLiteral("2.5"));
    EXPECT_EQ(cell(w, 0, QStringLiteral("吊牌价")), QStringLiteral("￥199"));
    EXPECT_EQ(cell(w, 0, QStringLiteral("进价")), QStringLiteral("￥88"));

    // The cell editor starts from the bare number; what is typed is stored.
    QTableView *g = grid(w);
    const QModelIndex price = g->model()->index(0, column(w, QStringLiteral("进价")));
    g->setCurrentIndex(price);
    g->edit(price);
    auto *editor = qobject_cast<QLineEdit *>(g->indexWidget(price));
    ASSERT_NE(editor, nullptr);
    // Starting from the shown text would put the currency symbol into the editor.
    EXPECT_EQ(editor->text(), QStringLiteral("88"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("90.5"));
    // Return hands the typed price to the line and closes the editor, so the cell can be checked
    // before the save.
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(cell(w, 0, QStringLiteral("进价")), QStringLiteral("￥90.5"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // 90.5 x 2.5 = 226.25: a changed price works the amount out again, just as a changed quantity
    // does.
    EXPECT_EQ(value(QStringLiteral("SELECT PRICE::text||'/'||AMOUNT::text AS V FROM TEST_DOCITM")),
              QStringLiteral("90.5000/226.2500"));
    EXPECT_EQ(cell(w, 0, QStringLiteral("进价")), QStringLiteral("￥90.5"));
}

TEST(MoneyDigits, OneCellPerDigitFromTheFenUpWithTheSymbolBeforeTheFirst)
{
    // The value is taken to two decimals with at least three digits, so 0.05 gives 5 0 0. The
    // symbol follows the highest digit, and a minus follows the symbol. -12.345 becomes -12.35, so
    // a half goes away from zero. Symbol and sign need slots as well: 1234.50 has six digits and
    // just fits into 7, while with 5 the list is empty.
    struct Case {
        const char *value;
        int slots;
        const char *digits; // from 分 up
    } const cases[] = {
        {"358.2", 15, "0 2 8 5 3 ￥"},   {"0.05", 15, "5 0 0 ￥"},     {"0", 15, "0 0 0 ￥"},
        {"-12.345", 15, "5 3 2 1 ￥ -"}, {"12.355", 15, "6 3 2 1 ￥"}, {"1234.5", 5, ""}, // too narrow: no digit cells
        {"1234.5", 7, "0 5 4 3 2 1 ￥"},
    };
    for (const Case &c : cases) {
        const Decimal value = *Decimal::fromString(QString::fromUtf8(c.value));
        EXPECT_EQ(MoneyDigits(value, c.slots).join(u' '), QString::fromUtf8(c.digits)) << c.value << " in " << c.slots;
    }
    // The headings run from the lowest place up as the digits do, so a heading and a digit with
    // the same index belong together.
    EXPECT_EQ(MoneyHeadings().size(), 15);
    EXPECT_EQ(MoneyHeadings().first(), QStringLiteral("分"));
}

// At its own width an amount column keeps 10,000 and more in its digit cells.
TEST_F(DocumentWindowDisplayTest, AnAmountOfTenThousandsKeepsItsDigitCells)
{
    DocumentWindow *w = shownDocument(QStringLiteral("A001"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("2000")));
    const Decimal amount = w->Lines().FieldByName(u"AMOUNT").AsDecimal();
    // 2000 pieces at 88 each.
    ASSERT_EQ(amount.toString(), QStringLiteral("176000"));
    QTableView *g = grid(w);
    const QRect cell = g->visualRect(g->model()->index(0, column(w, QStringLiteral("金额"))));
    // The number of slots follows from the cell's width and the font. 176000.00 needs nine, eight
    // digits and the symbol; with fewer MoneyDigits would give an empty list and the comparison
    // would fail.
    const auto slots = static_cast<int>(MoneySlots(cell, g->font()).size());
    EXPECT_EQ(MoneyDigits(amount, slots).join(QString()), QStringLiteral("00000671￥"));
    // Nor is the document number cut at the window's own size.
    QApplication::processEvents();
    auto *number = w->findChild<QLineEdit *>(QStringLiteral("DJBH"));
    EXPECT_LE(number->fontMetrics().horizontalAdvance(number->text()), number->contentsRect().width())
        << qPrintable(number->text());
    // The document was never saved, so ToolButton8 asks before dropping it; the answer has to be
    // waiting before the press.
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton8");
}

TEST_F(DocumentWindowDisplayTest, OpeningAnOpenModuleAgainBringsItsWindowForward)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing());
    // Kept to show at the end that the window still holds the same document and did not start
    // another.
    const QString number = w->Header().FieldByName(u"DJBH").AsString();

    // From the menu again: the same window, still adding its document.
    EXPECT_EQ(open(), nullptr);
    // Only visible document windows count, so a second one opened beside the first would make this
    // 2.
    int windows = 0;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (qobject_cast<DocumentWindow *>(t) && t->isVisible())
            ++windows;
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(w->Editing());
    EXPECT_EQ(w->Header().FieldByName(u"DJBH").AsString(), number);

    // Once closed, the module opens a new window.
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton8");
    // Asserted because a window that stayed open would make the last open() return null again.
    ASSERT_TRUE(w->close());
    // Lets whatever the close has posted run before the module is opened again.
    QApplication::processEvents();
    EXPECT_NE(open(), nullptr);
}

} // namespace
