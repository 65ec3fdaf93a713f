/*
 * Opens the colour-by-size matrix over a document's lines, changes cells and checks what comes
 * back as lines. document() builds the lines, withMatrix() opens the matrix from the line menu and
 * runs a step while it is up, and lines() reads the result after it has closed. Steps either write
 * through the model with put() or send keystrokes with type() and key(); only the keystrokes
 * exercise the editors and the cursor movement. Columns are 0 for the style, 1 for the colour, 2
 * to 6 for S to XXL and 7 for the total. The database rows are shared by the suite, so a test that
 * alters them must restore them.
 */
#include "client/documents/BandedHeaderView.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/documents/TFRM_VQLR.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTabWidget>
#include <QTest>

#include <functional>

using namespace quendix;
using namespace quendix::test;
using Kind = ScriptedPromptService::Kind;

namespace {

// Sizes S M L XL XXL; style K1 in RED, BLUE and BLACK with every size, K2 in
// RED with M and L only; goods of each, K1/RED/F of a size not in the list,
// purchase price 50 for K1. Stock of K1/RED/M in two stores, K1/RED/L in one.
class ColorSizeMatrixTest : public DocumentTest
{
protected:
    // Runs once for the suite. Goods are inserted before prices because the price rows are
    // selected from them. In the LIKE patterns the underscore stands for one character, so 'K_/%'
    // covers both K1 and K2.
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        Sql(QStringLiteral("DELETE FROM VQ_SET WHERE TYPE IN (0, 2)"));
        // XXL is inserted first although its DataIndex is 5, so the column order S to XXL cannot
        // come from the order of insertion.
        Sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, DataIndex) VALUES ('K1',0,0),('K2',0,0),"
                           " ('XXL',2,5),('S',2,1),('M',2,2),('L',2,3),('XL',2,4)"));
        Sql(QStringLiteral("DELETE FROM KS_YS WHERE ID IN ('K1','K2')"));
        Sql(QStringLiteral(
            "INSERT INTO KS_YS (ID, YS_ID) VALUES ('K1','RED'),('K1','BLUE'),('K1','BLACK'),('K2','RED')"));
        Sql(QStringLiteral("DELETE FROM KS_CM WHERE ID IN ('K1','K2')"));
        Sql(QStringLiteral(
            "INSERT INTO KS_CM (ID, CM_ID) SELECT 'K1', s FROM unnest(ARRAY['S','M','L','XL','XXL']) s"));
        Sql(QStringLiteral("INSERT INTO KS_CM (ID, CM_ID) VALUES ('K2','M'),('K2','L')"));
        Sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'K_/%'"));
        // Three colours by six sizes, 18 goods. F has goods but no entry in the size list, which
        // yields document lines that have no cell.
        Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE)"
                           " SELECT 'K1/' || c || '/' || s, '夹克', '件', 1, 0"
                           " FROM unnest(ARRAY['RED','BLUE','BLACK']) c, unnest(ARRAY['S','M','L','XL','XXL','F']) s"));
        Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) VALUES"
                           " ('K2/RED/M','裙','条',1,0), ('K2/RED/L','裙','条',1,0)"));
        Sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID LIKE 'K_/%'"));
        // Only K1 gets prices; K2 lines therefore come out with amount 0 in the tests below.
        Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) SELECT 0, ID, 50, 80, 100"
                           " FROM CARGO WHERE ID LIKE 'K1/%'"));
        Sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=0 AND STORENO IN (1, 2)"));
        Sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO) VALUES"
                           " (0,1,'一号库',1), (0,2,'二号库',1)"));
        Sql(QStringLiteral("DELETE FROM CURRENTS WHERE ID LIKE 'K_/%'"));
        // Two rows are there to be left out of the stock tab: the zero quantity of K1/RED/L in
        // store 2 and the 99 pieces under CORPNO 1.
        Sql(QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY) VALUES"
                           " (0,1,-1,'K1/RED/M',10), (0,2,-1,'K1/RED/M',5), (0,1,-1,'K1/RED/L',3),"
                           " (0,2,-1,'K1/RED/L',0), (1,1,-1,'K1/RED/M',99)"));
    }

    // A new document of supplier 1 holding the lines "ID:QUANTITY ...".
    DocumentWindow *document(const QString &Lines)
    {
        DocumentWindow *w = open();
        if (!w)
            return nullptr;
        press(w, "ToolButton3");
        w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
        int row = 0;
        // Skipping empty parts lets an empty string produce a document without lines.
        for (const QString &line : Lines.split(u' ', Qt::SkipEmptyParts)) {
            w->Lines().Append();
            w->Lines().FieldByName(u"ID").SetAsString(line.section(u':', 0, 0));
            // Fills the goods' fields from the ID before the line is posted. The quantity follows
            // through the grid, as a user would enter it, so that the amount is computed.
            w->RecalcLineFields(QStringLiteral("ID"));
            w->Lines().Post();
            enter(w, row++, QStringLiteral("QUANTITY"), line.section(u':', 1, 1));
        }
        return w;
    }

    // "ID:QUANTITY:AMOUNT" of every line.
    static QString lines(DocumentWindow *w)
    {
        // Reading moves the dataset's cursor and leaves it past the last line; a test that needs a
        // certain line must position it again.
        QStringList out;
        ClientDataSet &l = w->Lines();
        for (l.First(); !l.Eof(); l.Next())
            out << l.FieldByName(u"ID").AsString() + u':' + l.FieldByName(u"QUANTITY").AsDecimal().toString() + u':'
                    + l.FieldByName(u"AMOUNT").AsDecimal().toString();
        return out.join(u' ');
    }

    // Opens the matrix from the line grid's menu and runs Step on it; a
    // matrix still open afterwards is cancelled.
    static bool withMatrix(DocumentWindow *w, const std::function<void(QWidget *)> &Step)
    {
        bool shown = false;
        // Registered before the menu entry is triggered, because the matrix is modal and trigger()
        // returns only once it has closed.
        RunWhenShown(QStringLiteral("TFRM_VQLR"), [&](QWidget *d) {
            shown = true;
            Step(d);
            // An ASSERT inside Step returns from Step alone, so this cancel still runs after a
            // failed step and the modal window cannot hang the test.
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
        });
        for (QAction *a : w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions())
            if (a->objectName() == u"N1")
                a->trigger();
        // Stays false when the menu has no N1 entry or no matrix came up, which callers turn into
        // a failure.
        return shown;
    }

    static QTableView *grid(QWidget *d)
    {
        return d->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView1"));
    }
    static QString cell(QWidget *d, int Row, int Column)
    {
        return grid(d)->model()->index(Row, Column).data().toString();
    }
    // A row's cells from the style to the total, "|"-joined.
    static QString row(QWidget *d, int Row)
    {
        QStringList out;
        // Hidden size columns are included, so the text always has the same number of fields
        // whichever style is current.
        for (int c = 0; c < grid(d)->model()->columnCount(); ++c)
            out << cell(d, Row, c);
        return out.join(u'|');
    }
    // Writes a cell as its editor does.
    static bool put(QWidget *d, int Row, int Column, const QString &Text)
    {
        // Hands back the model's answer, which is false for a read-only matrix.
        QAbstractItemModel *m = grid(d)->model();
        return m->setData(m->index(Row, Column), Text, Qt::EditRole);
    }
    // Moving the current cell off a changed row makes the matrix post that row; if the row is
    // refused, the current cell stays on it.
    static void go(QWidget *d, int Row, int Column) { grid(d)->setCurrentIndex(grid(d)->model()->index(Row, Column)); }

    // Keys reach the open cell editor, in the grid or in one of its frozen
    // bands, else the grid.
    static QWidget *keyTarget(QWidget *d)
    {
        for (QWidget *w : grid(d)->findChildren<QWidget *>()) {
            // An open editor is a child of a view's viewport, so its grandparent is an item view.
            // The test drops other widgets, among them the line edit inside a combo box, whose
            // parent is the combo.
            if (!qobject_cast<QAbstractItemView *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
                continue;
            if (!w->isVisible())
                continue;
            // An editable combo box takes its text in its inner line edit, so the keys go there.
            if (auto *combo = qobject_cast<QComboBox *>(w))
                return combo->lineEdit();
            if (qobject_cast<QLineEdit *>(w))
                return w;
        }
        return grid(d);
    }
    // Types Keys, "\n" standing for Enter.
    static void type(QWidget *d, const QString &Keys)
    {
        // The target is looked up again for each character: the first one may open an editor, and
        // Enter may close it or move on to another cell.
        for (QChar c : Keys) {
            if (c == u'\n')
                QTest::keyClick(keyTarget(d), Qt::Key_Return);
            else
                QTest::keyClicks(keyTarget(d), QString(c));
        }
    }
    static void key(QWidget *d, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        QTest::keyClick(keyTarget(d), Key, Modifiers);
    }
    // A refused confirmation leaves the matrix open, so callers check isVisible() to tell the
    // outcomes apart.
    static void confirm(QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click(); }
};

// Covers the full round trip: three rows typed, 15 lines written and saved, then the matrix
// rebuilt from those lines, changed by keyboard and merged back.
TEST_F(ColorSizeMatrixTest, AMatrixTypedInBecomesLinesAndReopensWithItsCells)
{
    DocumentWindow *w = document(QString());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("服装二维格式录入"));
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("StatusMode"))->text(), QStringLiteral("编辑"));
        ASSERT_EQ(grid(d)->model()->rowCount(), 1); // the new-item row
        go(d, 0, 0);
        // Enter after the last size goes on to the next new row's style.
        type(d, QStringLiteral("K1\nRED\n1\n2\n3\n4\n5\nK1\nBLUE\n6\n7\n8\n9\n10\nK1\nBLACK\n11\n12\n13\n14\n15\n"));
        EXPECT_EQ(row(d, 0), QStringLiteral("K1|RED|1|2|3|4|5|15"));
        EXPECT_EQ(row(d, 2), QStringLiteral("K1|BLACK|11|12|13|14|15|65"));
        // Rows 0 to 2 are filled, and the last Enter has already moved on to the new row 3.
        EXPECT_EQ(grid(d)->currentIndex().row(), 3);
        auto *footer = d->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView1Footer"));
        // Column 7 is the total, behind style, colour and five sizes: 15 + 40 + 65 = 120.
        EXPECT_EQ(footer->model()->index(0, 7).data().toString(), QStringLiteral("120"));
        confirm(d);
        EXPECT_FALSE(d->isVisible()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    }));
    QStringList expected;
    int q = 0;
    for (const char *colour : {"RED", "BLUE", "BLACK"})
        for (const char *size : {"S", "M", "L", "XL", "XXL"}) {
            // Quantities run on from 1 to 15 in the order of typing, at the purchase price of 50,
            // so the last entry is K1/BLACK/XXL:15:750.
            ++q;
            expected
                << QStringLiteral("K1/%1/%2:%3:%4").arg(QLatin1String(colour), QLatin1String(size)).arg(q).arg(q * 50);
        }
    EXPECT_EQ(lines(w), expected.join(u' '));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));

    // Reopened: the arrows move, a typed number replaces the cell.
    press(w, "ToolButton4");
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        // The three colour rows and the new-item row.
        ASSERT_EQ(grid(d)->model()->rowCount(), 4);
        EXPECT_EQ(row(d, 1), QStringLiteral("K1|BLUE|6|7|8|9|10|40"));
        go(d, 0, 2);
        // Right moves from S to M, where the typed 7 replaces the 2. Down then lands on M of the
        // BLUE row, where 0 empties the cell and Enter moves on to L.
        key(d, Qt::Key_Right);
        type(d, QStringLiteral("7"));
        key(d, Qt::Key_Down);
        type(d, QStringLiteral("0\n"));
        EXPECT_EQ(grid(d)->currentIndex(), grid(d)->model()->index(1, 4));
        EXPECT_EQ(row(d, 0), QStringLiteral("K1|RED|1|7|3|4|5|20"));
        // A zero is shown as an empty cell, and the total drops from 40 to 33.
        EXPECT_EQ(row(d, 1), QStringLiteral("K1|BLUE|6||8|9|10|33"));
        confirm(d);
        EXPECT_FALSE(d->isVisible()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    }));
    const QString merged = lines(w);
    EXPECT_TRUE(merged.startsWith(QStringLiteral("K1/RED/S:1:50 K1/RED/M:7:350 K1/RED/L:3:150"))) << qPrintable(merged);
    EXPECT_FALSE(merged.contains(QStringLiteral("K1/BLUE/M"))) << qPrintable(merged);
    // The 120 typed at first, plus 5 for RED/M going from 2 to 7, minus the 7 of the removed
    // BLUE/M.
    EXPECT_EQ(w->Lines().Sum(u"QUANTITY").toString(), QStringLiteral("118"));
}

TEST_F(ColorSizeMatrixTest, ConfirmingMergesTheCellsIntoTheLines)
{
    // The change step edits the open matrix; expected is the text of lines() after confirming,
    // with the order of the lines as part of the check.
    struct Case {
        const char *name;
        const char *lines;
        std::function<void(QWidget *)> change;
        const char *expected;
    };
    const Case cases[] = {
        {"two lines of one goods show their sum and become one line", "K1/RED/M:2 K1/RED/M:3",
         [](QWidget *d) { EXPECT_EQ(row(d, 0), QStringLiteral("K1|RED||5||||5")); }, "K1/RED/M:5:250"},
        {"lines without a cell stay as they are", "A001:4 K1/RED/F:2 K1/RED/M:1",
         [](QWidget *d) {
             // Neither A001 nor K1/RED/F has a cell, so the grid holds just the K1/RED row and the
             // new-item row, and the status text gives the number of lines left out, 2.
             EXPECT_EQ(grid(d)->model()->rowCount(), 2);
             EXPECT_TRUE(d->findChild<QLabel *>(QStringLiteral("StatusProgress"))->text().contains(u'2'));
             put(d, 0, 3, QStringLiteral("2"));
         },
         "A001:4:352 K1/RED/F:2:100 K1/RED/M:2:100"},
        {"a cleared cell removes its goods", "K1/RED/M:2 K1/RED/L:1", [](QWidget *d) { put(d, 0, 3, QString()); },
         "K1/RED/L:1:50"},
        {"a deleted row removes all its sizes", "K1/RED/M:2 K1/BLUE/M:1 K1/RED/S:1",
         [](QWidget *d) {
             // The RED row stands for two lines that are not adjacent in the document, M and S;
             // deleting the row has to find both.
             go(d, 0, 3);
             key(d, Qt::Key_Delete, Qt::ControlModifier);
         },
         "K1/BLUE/M:1:50"},
        {"a new row adds one line per size at the end", "K1/RED/M:1",
         [](QWidget *d) {
             put(d, 1, 0, QStringLiteral("K1"));
             put(d, 1, 1, QStringLiteral("BLUE"));
             // L is written before S on purpose: the new lines still come out in the order of the
             // size list.
             put(d, 1, 4, QStringLiteral("3"));
             put(d, 1, 2, QStringLiteral("2"));
         },
         "K1/RED/M:1:50 K1/BLUE/S:2:100 K1/BLUE/L:3:150"},
        {"cells of one goods on two rows add up; cancelling out removes it", "K1/RED/M:1 K1/RED/L:1",
         [](QWidget *d) {
             // A second row for K1/RED is allowed. On merging, M gives 1 - 1 = 0 and its line
             // goes, while L gives 1 + 2 = 3 at 50 each, 150.
             put(d, 1, 0, QStringLiteral("K1"));
             put(d, 1, 1, QStringLiteral("RED"));
             put(d, 1, 3, QStringLiteral("-1"));
             put(d, 1, 4, QStringLiteral("2"));
         },
         "K1/RED/L:3:150"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentWindow *w = document(QString::fromLatin1(c.lines));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(withMatrix(w, [&](QWidget *d) {
            c.change(d);
            confirm(d);
            EXPECT_FALSE(d->isVisible()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        }));
        EXPECT_EQ(lines(w), QString::fromLatin1(c.expected));
        // Drops the unsaved document before closing its window, so the next case starts with a new
        // one.
        w->Header().Cancel();
        w->close();
    }
}

// Confirming must write only the cells that changed, otherwise a price altered by hand on another
// line would be recalculated.
TEST_F(ColorSizeMatrixTest, AnUnchangedCellLeavesItsLineAlone)
{
    DocumentWindow *w = document(QStringLiteral("K1/RED/M:1 K1/RED/L:1"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(enter(w, 0, QStringLiteral("PRICE"), QStringLiteral("77")));
    // Saving and reopening resets the update status of both lines; without it the first line would
    // still count as inserted and the last check would mean nothing.
    press(w, "ToolButton7");
    press(w, "ToolButton4");
    EXPECT_TRUE(withMatrix(w, [&](QWidget *d) {
        put(d, 0, 4, QStringLiteral("4"));
        confirm(d);
    }));
    EXPECT_EQ(lines(w), QStringLiteral("K1/RED/M:1:77 K1/RED/L:4:200"));
    // lines() has left the cursor at the end, so it is set back to K1/RED/M, the line that must
    // not have been touched.
    w->Lines().First();
    EXPECT_EQ(w->Lines().CurrentUpdateStatus(), ClientDataSet::UpdateStatus::Unmodified);
}

// Tab goes from the style to the colour to the first size the style has,
// and on past its last size into a new row, the typed colour kept.
TEST_F(ColorSizeMatrixTest, TabWalksARowAndPastItsLastSizeIntoANewRow)
{
    DocumentWindow *w = document(QString());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        go(d, 0, 0);
        type(d, QStringLiteral("K2"));
        key(d, Qt::Key_Tab);
        type(d, QStringLiteral("RED"));
        key(d, Qt::Key_Tab);
        EXPECT_EQ(cell(d, 0, 1), QStringLiteral("RED"));
        EXPECT_EQ(grid(d)->currentIndex().column(), 3) << "K2 has no S";
        type(d, QStringLiteral("4"));
        key(d, Qt::Key_Tab);
        type(d, QStringLiteral("5"));
        // L is the last size K2 has, so Tab skips XL and XXL and opens the next row at its style.
        key(d, Qt::Key_Tab);
        EXPECT_EQ(row(d, 0), QStringLiteral("K2|RED||4|5|||9"));
        EXPECT_EQ(grid(d)->currentIndex().row(), 1);
        EXPECT_EQ(grid(d)->currentIndex().column(), 0);
        // Shift+Tab goes back a cell.
        go(d, 0, 4);
        key(d, Qt::Key_Backtab);
        EXPECT_EQ(grid(d)->currentIndex().column(), 3);
        confirm(d);
        EXPECT_FALSE(d->isVisible()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    }));
    // The amounts are 0 because the fixture gives K2 no price.
    EXPECT_EQ(lines(w), QStringLiteral("K2/RED/M:4:0 K2/RED/L:5:0"));
}

// Esc on a row being typed asks before it drops the row; the new row
// offers every size, whatever the style above it lacks.
TEST_F(ColorSizeMatrixTest, EscAsksBeforeDroppingTheRowBeingTypedAndANewRowShowsEverySize)
{
    DocumentWindow *w = document(QString());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        go(d, 0, 0);
        // Enter after the colour skips S and lands on M. The row is complete but not yet posted,
        // so Esc asks about the row and not about the whole window.
        type(d, QStringLiteral("K2\nRED\n4\n"));
        EXPECT_EQ(row(d, 0), QStringLiteral("K2|RED||4||||4"));
        EXPECT_TRUE(grid(d)->isColumnHidden(2)) << "K2 has no S";
        m_prompts->clear();
        m_prompts->answer(PromptAnswer::No);
        key(d, Qt::Key_Escape);
        EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("放弃这一行录入的内容吗？")});
        EXPECT_EQ(row(d, 0), QStringLiteral("K2|RED||4||||4"));
        EXPECT_TRUE(d->isVisible());
        // Down posts the K2 row and moves to the new row, which has no style yet and so hides none
        // of the columns checked here.
        key(d, Qt::Key_Down);
        EXPECT_EQ(grid(d)->currentIndex().row(), 1);
        for (int c = 2; c <= 4; ++c)
            EXPECT_FALSE(grid(d)->isColumnHidden(c)) << c;
        go(d, 0, 3);
        type(d, QStringLiteral("6\n"));
        m_prompts->clear();
        m_prompts->answer(PromptAnswer::Yes);
        key(d, Qt::Key_Escape);
        // Dropping the change goes back to the posted 4, not to an empty cell, and Esc has undone
        // the row without closing the matrix.
        EXPECT_EQ(row(d, 0), QStringLiteral("K2|RED||4||||4"));
        EXPECT_TRUE(d->isVisible());
        confirm(d);
    }));
    EXPECT_EQ(lines(w), QStringLiteral("K2/RED/M:4:0"));
}

// Down on the row being typed, the last one, posts it and starts another.
TEST_F(ColorSizeMatrixTest, DownOnTheLastRowStartsANewRow)
{
    DocumentWindow *w = document(QString());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        go(d, 0, 0);
        // No Enter follows the 7, so Down itself has to commit the open editor before it posts the
        // row.
        type(d, QStringLiteral("K1\nBLUE\n7"));
        key(d, Qt::Key_Down);
        EXPECT_EQ(row(d, 0), QStringLiteral("K1|BLUE|7|||||7"));
        EXPECT_EQ(grid(d)->model()->rowCount(), 2);
        EXPECT_EQ(grid(d)->currentIndex().row(), 1);
        EXPECT_EQ(grid(d)->currentIndex().column(), 0);
        // On the empty new row Down goes nowhere.
        key(d, Qt::Key_Down);
        EXPECT_EQ(grid(d)->model()->rowCount(), 2);
        // The empty new row must not be checked as if it had been typed in; a refusal would appear
        // in this list.
        EXPECT_EQ(m_prompts->askedTexts(), QStringList());
    }));
}

// Esc keeps what was typed unless the user says to drop it; a size cell
// says why it takes no letters.
TEST_F(ColorSizeMatrixTest, EscAsksBeforeDroppingWhatWasTypedAndALetterIsRefusedWithAReason)
{
    DocumentWindow *w = document(QStringLiteral("K1/RED/M:1"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        auto *hint = d->findChild<QLabel *>(QStringLiteral("StatusHint"));
        go(d, 0, 2);
        type(d, QStringLiteral("abc"));
        EXPECT_EQ(hint->text(), QStringLiteral("尺码数量只能输入数字（最多四位小数）"));
        // A digit is accepted, and that also clears the reason shown for the letters before it.
        type(d, QStringLiteral("3"));
        EXPECT_EQ(hint->text(), QString());
        key(d, Qt::Key_Return);
        EXPECT_EQ(cell(d, 0, 2), QStringLiteral("3"));
        // With the row posted nothing is pending, so the next Esc concerns the whole window and
        // asks its other question.
        key(d, Qt::Key_Down); // the row is posted

        m_prompts->clear();
        m_prompts->answer(PromptAnswer::No);
        key(d, Qt::Key_Escape);
        EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("录入的数据还没有确认，真的要退出吗？")});
        EXPECT_TRUE(d->isVisible());
        m_prompts->answer(PromptAnswer::Yes);
        key(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    }));
    // The 3 typed under S was posted in the matrix but never confirmed, so the document's lines
    // are unchanged.
    EXPECT_EQ(lines(w), QStringLiteral("K1/RED/M:1:50"));
    // Nothing typed: Esc closes at once.
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        // A second opening, because the question depends on whether rows were entered since the
        // matrix was opened.
        m_prompts->clear();
        key(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(m_prompts->askedTexts(), QStringList());
    }));
}

TEST_F(ColorSizeMatrixTest, AnUnknownStyleOrColourIsRefused)
{
    struct Case {
        const char *style;
        const char *colour;
        const char *message;
    };
    // BLUE is a known colour of K1 but not of K2, so the last case shows that the colour is
    // checked against the style and not against a common list.
    const Case cases[] = {{"NOPE", "RED", "款号不正确"}, {"K1", "GREEN", "颜色不正确"}, {"K2", "BLUE", "颜色不正确"}};
    DocumentWindow *w = document(QStringLiteral("K1/RED/M:1"));
    ASSERT_NE(w, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style + std::string(" ") + c.colour);
        EXPECT_TRUE(withMatrix(w, [&](QWidget *d) {
            go(d, 1, 0);
            put(d, 1, 0, QString::fromLatin1(c.style));
            put(d, 1, 1, QString::fromLatin1(c.colour));
            put(d, 1, 3, QStringLiteral("2"));
            m_prompts->clear();
            // Leaving the row is refused; the row stays current with its cells.
            go(d, 0, 0);
            EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.message));
            EXPECT_EQ(grid(d)->currentIndex().row(), 1);
            EXPECT_EQ(cell(d, 1, 3), QStringLiteral("2"));
            m_prompts->clear();
            // Confirming posts the pending row as well, so it meets the same refusal and leaves
            // the window open.
            confirm(d);
            EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.message));
            EXPECT_TRUE(d->isVisible());
        }));
        EXPECT_EQ(lines(w), QStringLiteral("K1/RED/M:1:50"));
    }
}

// Once the document has been saved it is no longer in edit mode, and the matrix opened from it is
// read-only.
TEST_F(ColorSizeMatrixTest, ReadOnlyShowsTheSizesOfEachStyleAndTheStockUnderTheCell)
{
    DocumentWindow *w = document(QStringLiteral("K1/RED/M:2 K2/RED/L:1"));
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_TRUE(withMatrix(w, [&](QWidget *d) {
        QTableView *g = grid(d);
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("StatusMode"))->text(), QStringLiteral("只读"));
        EXPECT_FALSE(d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->isEnabled());
        // One row for each style and colour; the new-item row is missing when nothing may be
        // entered.
        ASSERT_EQ(g->model()->rowCount(), 2);
        EXPECT_FALSE(g->model()->flags(g->model()->index(0, 3)) & Qt::ItemIsEditable);
        // The model itself refuses the write, so the protection does not rest on the item flags
        // alone.
        EXPECT_FALSE(put(d, 0, 3, QStringLiteral("9")));

        auto *bands = qobject_cast<BandedHeaderView *>(g->horizontalHeader());
        ASSERT_NE(bands, nullptr);
        QStringList captions;
        for (const BandedHeaderView::Band &b : bands->Bands())
            captions << b.caption;
        EXPECT_EQ(captions,
                  (QStringList{QStringLiteral("款号"), QStringLiteral("颜色"), QStringLiteral("尺码"),
                               QStringLiteral("合计")}));
        EXPECT_EQ(bands->BandOfSection(6), 2);
        EXPECT_EQ(g->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("S"));

        // One sign for each size from S to XXL, "+" for a shown column and "-" for a hidden one;
        // K2, having M and L only, gives "-++--".
        auto hidden = [&] {
            QString out;
            for (int c = 2; c <= 6; ++c)
                out += g->isColumnHidden(c) ? u'-' : u'+';
            return out;
        };
        go(d, 0, 3);
        EXPECT_EQ(hidden(), QStringLiteral("+++++"));
        go(d, 1, 0);
        EXPECT_EQ(hidden(), QStringLiteral("-++--"));
        go(d, 0, 3);
        EXPECT_EQ(hidden(), QStringLiteral("+++++"));

        auto *tabs = d->findChild<QTabWidget *>(QStringLiteral("cxGrid1"));
        auto *stock = d->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView2"));
        auto stockRows = [&] {
            QStringList out;
            for (int r = 0; r < stock->model()->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < stock->model()->columnCount(); ++c)
                    cells << stock->model()->index(r, c).data().toString();
                out << cells.join(u':');
            }
            return out.join(u' ');
        };
        auto *stockBands = qobject_cast<BandedHeaderView *>(stock->horizontalHeader());
        // The column of the current cell decides how wide the stock query is: a size cell asks for
        // one goods, a colour cell for its style and colour, a style cell for the whole style.
        struct StockCase {
            int column;
            const char *caption;
            const char *rows;
        };
        const StockCase stockCases[] = {
            {3, "款号=K1/RED/M", "一号库:K1/RED/M:10 二号库:K1/RED/M:5"},
            {1, "款号=K1/RED/%", "一号库:K1/RED/L:3 一号库:K1/RED/M:10 二号库:K1/RED/M:5"},
            {0, "款号=K1/%", "一号库:K1/RED/L:3 一号库:K1/RED/M:10 二号库:K1/RED/M:5"},
        };
        for (const StockCase &s : stockCases) {
            // Going back to the first tab is needed, since setting the tab that is already current
            // signals no change and the stock would not follow the new cell.
            tabs->setCurrentIndex(0);
            go(d, 0, s.column);
            tabs->setCurrentIndex(1);
            EXPECT_EQ(stockBands->Bands().at(0).caption, QString::fromUtf8(s.caption));
            EXPECT_EQ(stockRows(), QString::fromUtf8(s.rows));
        }
        EXPECT_EQ(stock->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("库房"));
    }));
}

// Style, colour and total are shown by separate frozen views laid over the grid, so the test
// compares positions across views as well as the current cell they share.
TEST_F(ColorSizeMatrixTest, StyleColourAndTotalStayInPlaceWhileTheSizesScroll)
{
    DocumentWindow *w = document(QStringLiteral("K1/RED/M:2 K1/BLUE/XXL:1"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(withMatrix(w, [&](QWidget *d) {
        // Too narrow for the five sizes once they are widened.
        QTableView *g = grid(d);
        for (int c = 2; c <= 6; ++c)
            g->setColumnWidth(c, 160);
        QCoreApplication::processEvents();
        auto *left = g->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView1Left"));
        auto *right = g->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView1Right"));
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        QScrollBar *bar = g->horizontalScrollBar();
        // With no range to scroll, the loop below would check nothing.
        ASSERT_GT(bar->maximum(), 0);
        const int total = 7;
        // Maps the corner of a row 0 cell to the dialog's coordinates, so that cells of different
        // views can be compared directly.
        auto at = [&](QTableView *v, int Column) {
            return v->viewport()->mapTo(d, v->visualRect(v->model()->index(0, Column)).topLeft());
        };
        const QPoint style = at(left, 0);
        const QPoint colour = at(left, 1);
        const QPoint sum = at(right, total);
        const QPoint firstSize = at(g, 2);
        for (int value : {bar->maximum() / 2, bar->maximum()}) {
            SCOPED_TRACE(value);
            bar->setValue(value);
            QCoreApplication::processEvents();
            EXPECT_NE(at(g, 2), firstSize);
            EXPECT_EQ(at(left, 0), style);
            EXPECT_EQ(at(left, 1), colour);
            EXPECT_EQ(at(right, total), sum);
            EXPECT_TRUE(right->isVisible());
            EXPECT_EQ(right->model()->index(0, total).data().toString(), QStringLiteral("2"));
        }
        // Fully scrolled, the last size ends where the total begins.
        EXPECT_EQ(at(g, 6).x() + g->columnWidth(6), sum.x());
        // The footer's sum stays under the total, with rows enough for a
        // scroll bar too.
        auto *footer = d->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView1Footer"));
        auto *footerSum = footer->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView1FooterRight"));
        ASSERT_NE(footerSum, nullptr);
        EXPECT_EQ(at(footerSum, total).x(), sum.x());
        EXPECT_EQ(footerSum->model()->index(0, total).data().toString(), QStringLiteral("3"));
        // A row as tall as the viewport forces a vertical scroll bar, which narrows the grid; the
        // footer has to make room as well or its sum would slide away from the total.
        g->verticalHeader()->setDefaultSectionSize(g->viewport()->height());
        QTRY_VERIFY(g->verticalScrollBar()->isVisible());
        QTRY_COMPARE(at(footerSum, total).x(), at(right, total).x());
        EXPECT_EQ(at(g, 6).x(), at(footer, 6).x());
        // Restores the normal row height, so that both rows are in reach again for the clicks and
        // keys below.
        g->verticalHeader()->setDefaultSectionSize(footer->verticalHeader()->defaultSectionSize());
        QCoreApplication::processEvents();

        // A click on the colour band keeps the sizes where they are; moving
        // on to a size hidden under the band brings it out.
        const int scrolled = bar->value();
        // The click lands in the frozen view, yet the current cell of the main grid has to follow
        // it, without scrolling the sizes.
        QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, left->visualRect(left->model()->index(0, 1)).center());
        EXPECT_EQ(g->currentIndex(), g->model()->index(0, 1));
        EXPECT_EQ(bar->value(), scrolled);
        key(d, Qt::Key_Right);
        EXPECT_EQ(g->currentIndex(), g->model()->index(0, 2));
        // The left edge of S must lie at or beyond the right edge of the colour band; a cell that
        // merely became current could still be covered by it.
        EXPECT_GE(at(g, 2).x(), colour.x() + left->columnWidth(1));

        // The stock tab follows the cell last stepped on, in a band or not.
        auto *tabs = d->findChild<QTabWidget *>(QStringLiteral("cxGrid1"));
        auto *stock = qobject_cast<BandedHeaderView *>(
            d->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView2"))->horizontalHeader());
        go(d, 0, 3);
        tabs->setCurrentIndex(1);
        EXPECT_EQ(stock->Bands().at(0).caption, QStringLiteral("款号=K1/RED/M"));
        tabs->setCurrentIndex(0);
        QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, left->visualRect(left->model()->index(0, 0)).center());
        tabs->setCurrentIndex(1);
        EXPECT_EQ(stock->Bands().at(0).caption, QStringLiteral("款号=K1/%"));
        // Brings the matrix back to the front, since the steps that follow type into it.
        tabs->setCurrentIndex(0);

        // A colour typed in its band reaches the matrix.
        go(d, 1, 1);
        type(d, QStringLiteral("BLACK\n"));
        EXPECT_EQ(cell(d, 1, 1), QStringLiteral("BLACK"));
    }));
}

// Builds the form directly and not through withMatrix(), because Load() is expected to refuse and
// no window would appear.
TEST_F(ColorSizeMatrixTest, WithoutSizesThereIsNoMatrix)
{
    DocumentWindow *w = document(QStringLiteral("K1/RED/M:1"));
    ASSERT_NE(w, nullptr);
    // Giving the sizes another type empties the size list without losing its rows. They are put
    // back right after Load(), before anything is checked, because the other tests of the suite
    // use the same rows.
    sql(QStringLiteral("UPDATE VQ_SET SET TYPE=12 WHERE TYPE=2"));
    TFRM_VQLR matrix(w->Lines(), {});
    const bool built = matrix.Load(false);
    sql(QStringLiteral("UPDATE VQ_SET SET TYPE=2 WHERE TYPE=12"));
    EXPECT_FALSE(built);
    EXPECT_EQ(lines(w), QStringLiteral("K1/RED/M:1:50"));
}

} // namespace
