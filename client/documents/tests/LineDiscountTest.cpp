/*
 * Drives the line discount dialog from outside: it fills a document with two scanned lines, opens
 * the dialog through the document hook or Ctrl+Z, sets its widgets by object name and compares the
 * resulting prices and amounts as one string. The dataset cursor is shared state here: resetting
 * or listing the lines walks it to the end, so a case that depends on the current line has to
 * position it afterwards. The dialog blocks its caller, so the step that operates it is scheduled
 * before it is opened. Besides prices, the tests check that BulkChangeFlag is down again after a
 * run.
 */
#include "client/documents/DocumentHooks.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/documents/TFRM_SETDISCOUNT.h"
#include "client/shell/GoodsScanning.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace quendix;
using namespace quendix::test;
using Kind = ScriptedPromptService::Kind;

namespace {

// Two lines of an edited document: A001 (preset prices 88 / 150 / 199, one
// unit a piece) and B002 (12.5 / 20 / no retail price, two units a piece).
class LineDiscountTest : public DocumentTest
{
protected:
    // Hands back nullptr when no window opened, because gtest's ASSERT macros cannot be used in a
    // function that returns a value; each test asserts the pointer itself.
    DocumentWindow *twoLines()
    {
        DocumentWindow *w = open();
        if (!w)
            return nullptr;
        press(w, "ToolButton3");
        scan(w, QStringLiteral("A001\nB002"));
        return w;
    }

    // Price, discount and amount as a case starts from.
    static void reset(DocumentWindow *w)
    {
        // Values are matched to lines by position, so the document must hold A001 first and B002
        // second and no further line. The amount is the price times the units of a piece: 12.5 for
        // two units gives 25.
        ClientDataSet &l = w->Lines();
        const char *values[][3] = {{"88", "90", "88"}, {"12.5", "100", "25"}};
        int i = 0;
        for (l.First(); !l.Eof(); l.Next(), ++i) {
            l.Edit();
            l.FieldByName(u"PRICE").SetAsDecimal(*Decimal::fromString(QString::fromLatin1(values[i][0])));
            l.FieldByName(u"DISCOUNT").SetAsDecimal(*Decimal::fromString(QString::fromLatin1(values[i][1])));
            l.FieldByName(u"AMOUNT").SetAsDecimal(*Decimal::fromString(QString::fromLatin1(values[i][2])));
            l.Post();
        }
    }

    // "ID:PRICE:AMOUNT" of every line.
    static QString lines(DocumentWindow *w)
    {
        QStringList out;
        // The walk ends past the last line, so whatever line was current before the call no longer
        // is.
        ClientDataSet &l = w->Lines();
        for (l.First(); !l.Eof(); l.Next())
            out << l.FieldByName(u"ID").AsString() + u':' + l.FieldByName(u"PRICE").AsDecimal().toString() + u':'
                    + l.FieldByName(u"AMOUNT").AsDecimal().toString();
        return out.join(u' ');
    }

    // Opens the dialog through the window's line price hook and runs Step on it.
    static void withDialog(DocumentWindow *w, std::function<void(QWidget *)> Step)
    {
        bool shown = false;
        // Scheduled before the hook is called, since that call is expected to return only once the
        // dialog is closed. The captures by reference rely on the same thing: the step runs while
        // this function is still active.
        RunWhenShown(QStringLiteral("TFRM_SETDISCOUNT"), [&](QWidget *d) {
            shown = true;
            Step(d);
            // A step that did not close the dialog, whether by intent or because its value was
            // refused, is ended by Cancel so that the hook call can return.
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
        });
        CurrentDocumentHooks().lineDiscount(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), w->Lines());
        EXPECT_TRUE(shown);
    }
};

TEST_F(LineDiscountTest, EachBaseAndOperatorRepricesAllLinesOrTheCurrentOne)
{
    struct Case {
        // The data value of the entry in ComboBox1, looked up with findData, not its position in
        // the list.
        int base;
        const char *op;
        const char *value;
        int current; // 0 every line, else the line to reprice alone
        const char *expected;
    };
    // Base 2 is the retail preset price: 199 * 0.8 = 159.2, while B002 has none and gets 0. Base 3
    // is the line's own price: 12.5 / 3 is rounded to 4.1667 first and then doubled, which is why
    // the amount is 8.3334 and not 8.3333. Dividing by 0 gives 0 instead of an error. Base 4 works
    // on the rate 88 / 199, so adding 10 points adds 19.9 to 88 and gives 107.9; base 5 does the
    // same from 150 / 199, about 75.3769 %, and lands on 75 %, or 149.25.
    const Case cases[] = {
        {2, "*", "0.8", 0, "A001:159.2:159.2 B002:0:0"},
        {0, "+", "2", 0, "A001:90:90 B002:14.5:29"},
        {1, "-", "10", 0, "A001:140:140 B002:10:20"},
        // Never a negative price.
        {3, "-", "50", 0, "A001:38:38 B002:0:0"},
        {3, "/", "3", 0, "A001:29.3333:29.3333 B002:4.1667:8.3334"},
        {3, "/", "0", 0, "A001:0:0 B002:0:0"},
        // Rates of the retail preset price; none without one.
        {4, "+", "10", 0, "A001:107.9:107.9 B002:0:0"},
        {5, "-", "0.3769", 0, "A001:149.25:149.25 B002:0:0"},
        // The line's discount 90, less 10: 80 % of the retail preset price.
        {6, "-", "10", 1, "A001:159.2:159.2 B002:12.5:25"},
        {3, "+", "1", 2, "A001:88:88 B002:13.5:27"},
    };
    DocumentWindow *w = twoLines();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    for (const Case &c : cases) {
        const QString label = QStringLiteral("%1 %2 %3 line %4")
                                  .arg(c.base)
                                  .arg(QString::fromLatin1(c.op), QString::fromLatin1(c.value))
                                  .arg(c.current);
        reset(w);
        // Has to follow reset, which leaves the cursor at the end. Record numbers start at 1, and
        // the cases for every line start from the first one.
        w->Lines().SetRecNo(c.current == 0 ? 1 : c.current);
        withDialog(w, [&](QWidget *d) {
            auto *base = d->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
            auto *op = d->findChild<QComboBox *>(QStringLiteral("ComboBox2"));
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("Edit1"));
            // Checked on every opening, so a choice left over from the case before would show up
            // here as well as a wrong default.
            EXPECT_EQ(base->count(), 7);
            EXPECT_EQ(base->currentData().toInt(), 2);
            EXPECT_EQ(op->currentData().toString(), QStringLiteral("*"));
            EXPECT_EQ(edit->text(), QStringLiteral("0"));
            EXPECT_TRUE(d->findChild<QRadioButton *>(QStringLiteral("RadioAll"))->isChecked());
            base->setCurrentIndex(base->findData(c.base));
            op->setCurrentIndex(op->findData(QString::fromLatin1(c.op)));
            edit->setText(QString::fromLatin1(c.value));
            if (c.current)
                d->findChild<QRadioButton *>(QStringLiteral("RadioCurrent"))->setChecked(true);
            d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
        });
        EXPECT_EQ(lines(w), QString::fromLatin1(c.expected))
            << qPrintable(label) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        // The flag must be down after each run, including the one that divides by zero.
        EXPECT_FALSE(BulkChangeFlag) << qPrintable(label);
    }
}

// Covers the keyboard path, which the other tests bypass by calling the hook. Halving the line's
// own price gives 88 * 0.5 = 44 and 12.5 * 0.5 = 6.25, the latter doubled to 12.5 for the two
// units.
TEST_F(LineDiscountTest, CtrlZInTheLinesOpensTheDialog)
{
    DocumentWindow *w = twoLines();
    ASSERT_NE(w, nullptr);
    reset(w);
    bool shown = false;
    RunWhenShown(QStringLiteral("TFRM_SETDISCOUNT"), [&](QWidget *d) {
        shown = true;
        auto *base = d->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        base->setCurrentIndex(base->findData(3));
        d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("0.5"));
        d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    });
    QTest::keyClick(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Qt::Key_Z, Qt::ControlModifier);
    // Polls instead of checking once, so the test also holds if the dialog opens only after the
    // key event has been delivered.
    QTRY_VERIFY(shown);
    QTRY_COMPARE(lines(w), QStringLiteral("A001:44:44 B002:6.25:12.5"));
}

TEST_F(LineDiscountTest, ABadValueCancelAndAGridWithoutDiscountsChangeNothing)
{
    DocumentWindow *w = twoLines();
    ASSERT_NE(w, nullptr);
    reset(w);
    const QString before = lines(w);
    // The value is read before any line changes: nothing is repriced.
    for (const char *bad : {"-", "", "1.2.3"}) {
        // OK must leave the dialog open on a bad value; withDialog then presses Cancel, so the
        // visibility has to be checked inside the step.
        withDialog(w, [&](QWidget *d) {
            d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QString::fromLatin1(bad));
            d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
            EXPECT_TRUE(d->isVisible()) << bad;
        });
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("您输入的数值不合法")) << bad;
        EXPECT_EQ(lines(w), before) << bad;
    }
    // The value 5 is valid but OK is not pressed, so withDialog leaves by Cancel and the lines
    // must stay as they were.
    withDialog(w,
               [&](QWidget *d) { d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("5")); });
    EXPECT_EQ(lines(w), before);

    // Keys other than a number's are dropped.
    withDialog(w, [&](QWidget *d) {
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        edit->clear();
        // Typed key by key, since setText puts a text in whole, as the bad values above show. The
        // "a" and the "x" are dropped and 1.5 remains.
        QTest::keyClicks(edit, QStringLiteral("1a.5x"));
        EXPECT_EQ(edit->text(), QStringLiteral("1.5"));
    });

    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    // The column is found by its title. With it hidden the dialog offers four bases instead of
    // seven.
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == u"折扣")
            grid->setColumnHidden(c, true);
    withDialog(w, [&](QWidget *d) { EXPECT_EQ(d->findChild<QComboBox *>(QStringLiteral("ComboBox1"))->count(), 4); });

    // A grid selecting whole rows gets no dialog.
    bool shown = false;
    // withDialog cannot be used here because it expects the dialog to appear. Should one open
    // after all, the timer records it and rejects it, so the test fails instead of hanging.
    QTimer::singleShot(50, [&] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == u"TFRM_SETDISCOUNT" && t->isVisible()) {
                shown = true;
                static_cast<QDialog *>(t)->reject();
            }
    });
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SetLineDiscount(grid, w->Lines());
    // Must last longer than the 50 ms of the timer, which also writes to the local variable shown.
    QTest::qWait(100);
    EXPECT_FALSE(shown);
    EXPECT_EQ(lines(w), before);
}

// The operator stays at its default "*", so the first line would become 88 * 900000000000000,
// which is too large. The error leaves through the hook call, and the second line must not have
// been touched either.
TEST_F(LineDiscountTest, APriceThatDoesNotFitEndsTheWalkAndLeavesTheLineAsItWas)
{
    DocumentWindow *w = twoLines();
    ASSERT_NE(w, nullptr);
    reset(w);
    const QString before = lines(w);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    RunWhenShown(QStringLiteral("TFRM_SETDISCOUNT"), [](QWidget *d) {
        auto *base = d->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        base->setCurrentIndex(base->findData(3));
        d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("900000000000000"));
        d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
    });
    EXPECT_ANY_THROW(CurrentDocumentHooks().lineDiscount(grid, w->Lines()));
    EXPECT_FALSE(BulkChangeFlag);
    // A line still in edit state would carry the half-made change into the next Post, so the edit
    // has to be given up before the error gets out.
    EXPECT_EQ(w->Lines().state(), ClientDataSet::State::Browse);
    EXPECT_EQ(lines(w), before);
}

} // namespace
