/*
 * Runs the document window against a real database and a scripted prompt service, from entry
 * through save, audit and deletion to paging, printing and logging. A test opens a window, drives
 * it by tool buttons, typed keys and scanned codes, then compares three places: the window's
 * Header and Lines data sets, the last prompt text, and the rows read back with SQL. Prompts and
 * modal windows hold up the action that raises them, so their answers and RunWhenShown steps are
 * queued before that action. Many checks stream the prompts asked so far, so a failure tells what
 * the window said.
 */
#include "client/core/RequestFunctions.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/widgets/FormSettings.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/tests/WindowSteps.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using namespace quendix::test;
using Kind = ScriptedPromptService::Kind;

namespace {

// Adds to the shared document fixture the steps these tests repeat. saveNew does not check that
// the save worked, so a caller that depends on it asserts afterwards that the window has left
// editing.
class DocumentWindowTest : public DocumentTest
{
protected:
    // A new document of supplier 1 with the scanned codes, saved; its number.
    QString saveNew(DocumentWindow *w, const QString &codes)
    {
        press(w, "ToolButton3");
        // The number is in the header as soon as the new document is begun, so it is read here,
        // before the save; tests later look for the same number in the stored rows and in the log.
        const QString number = w->Header().FieldByName(u"DJBH").AsString();
        w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
        scan(w, codes);
        press(w, "ToolButton7");
        return number;
    }

    // The footer is a table of its own whose cells carry their field name under UserRole, so the
    // column is found by field and not by position. A field without a column gives "?", which no
    // expected total equals, so the comparison fails with a readable value.
    static QString footer(DocumentWindow *w, const QString &field)
    {
        auto *model = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1_FOOTER"))->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->index(0, c).data(Qt::UserRole).toString() == field)
                return model->index(0, c).data().toString();
        return QStringLiteral("?");
    }

    // 45 stored documents 0001..0045 of company 0; every third is audited.
    static void storeMany()
    {
        // The numbers are padded to four digits so that their order as text is their numeric
        // order: 0002 comes before 0010. With n % 3 = 0 audited, 15 documents have state 1 (0003,
        // 0006 up to 0045) and 30 have state 0; the paging test counts on both figures.
        sql(QStringLiteral("INSERT INTO TEST_DOC (CORPNO, DJLX, DJBH, STATE, CUSTNO, P_S, ZDR, SHHEREN, CZ_DATE)"
                           " SELECT 0, 901, lpad(n::text, 4, '0'), CASE WHEN n % 3 = 0 THEN 1 ELSE 0 END, 1, 1, 1, -1,"
                           " LOCALTIMESTAMP FROM generate_series(1, 45) n"));
    }
};

TEST_F(DocumentWindowTest, TheClassAnswersFromTheRegistryAndOpensOnAnEmptySet)
{
    EXPECT_EQ(TestDocumentClass().GetDescription(), QStringLiteral("测试单据"));
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_TRUE(w->Header().IsEmpty());
    EXPECT_FALSE(w->findChild<QToolButton *>(QStringLiteral("ToolButton10"))->isEnabled());
    EXPECT_FALSE(w->findChild<QToolButton *>(QStringLiteral("ToolButton11"))->isEnabled());
    // Moving forward and to the end on an empty set must do nothing: the header stays empty and no
    // prompt appears.
    press(w, "ToolButton15");
    press(w, "ToolButton16");
    EXPECT_TRUE(w->Header().IsEmpty());
    EXPECT_TRUE(m_prompts->asked().empty()) << qPrintable(m_prompts->askedTexts().join(u'\n'));

    // Without the access right there is no window.
    logInAs(7);
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7 AND ITEM_ID=-1"));
    // The rights are loaded again after the DELETE so that the check works from the changed rows
    // and not from those read at login.
    LoadUserRights(7);
    EXPECT_THROW(TestDocumentClass().Execute({}), Exception);
    // Gives user 7 the access right back in the table, since other tests log in as that user and
    // open windows. The check above is an EXPECT, so this runs even when it fails.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,901,-1)"));
}

TEST_F(DocumentWindowTest, ADocumentIsEnteredSavedReopenedAndEdited)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    EXPECT_FALSE(number.isEmpty());
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit3"))->text(), QStringLiteral("客商名称：甲供应商"));
    scan(w, QStringLiteral("A001\nB002"));
    // Two codes separated by a line break make two lines from a single scan; the line numbers
    // passed to enter below count from 0 in the order scanned.
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The line rules: A001 at 88 of 199, B002 at 12.5 with two units per piece.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    ASSERT_TRUE(enter(w, 1, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    EXPECT_EQ(footer(w, QStringLiteral("QUANTITY")), QStringLiteral("6"));
    // A001 gives 3 x 88 = 264 and B002 gives 3 pieces x 2 units x 12.5 = 75, together 339. The
    // quantity footer counts pieces, 3 + 3 = 6, and leaves the units per piece out.
    EXPECT_EQ(footer(w, QStringLiteral("AMOUNT")), QStringLiteral("339"));
    w->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->setPlainText(QStringLiteral("第一次"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(
        value(QStringLiteral("SELECT SUBTOTAL::text||'/'||QUANTITY::text||'/'||MEMO||'/'||ZDR AS V FROM TEST_DOC")),
        QStringLiteral("339.0000/6.0000/第一次/1"));
    // The discount is the price as a percentage of the list price: 88 / 199 = 44.2211 for A001,
    // while B002 sells at its full price and gets 100. The amounts 264 and 75 add up to the
    // subtotal stored in the header.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ID||':'||DISCOUNT::text||':'||AMOUNT::text, ' ' ORDER BY ITEMNO)"
                                   " AS V FROM TEST_DOCITM")),
              QStringLiteral("A001:44.2211:264.0000 B002:100.0000:75.0000"));
    w->close();

    // Reopened by its number, edited: a price typed as an amount, a line deleted.
    w = open({QStringLiteral("corpno=0"), QStringLiteral("Djbh=") + number});
    // The parameter names were written in mixed case here and in capitals elsewhere; finding the
    // one header and its two lines shows that their case does not matter.
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Header().RecordCount(), 1);
    ASSERT_EQ(w->Lines().RecordCount(), 2);
    press(w, "ToolButton4");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // Typing an amount works the price out backwards: 100 / 3 = 33.3333 at four decimals. The
    // typed amount itself is kept, as the save below stores 100.0000 and not 3 x 33.3333 =
    // 99.9999.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("AMOUNT"), QStringLiteral("100")));
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsString(), QStringLiteral("33.3333"));
    // A stopped or unknown code takes the line edit back.
    EXPECT_FALSE(enter(w, 1, QStringLiteral("ID"), QStringLiteral("NOPE")));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起,这个商品编号\"NOPE\"不存在"));
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("B002"));
    // The line to be deleted has to be the current one, so the cursor goes to B002 first; the Ok
    // is queued for the question that F7 asks.
    w->Lines().Last();
    m_prompts->answer(PromptAnswer::Ok);
    QTest::keyClick(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Qt::Key_F7);
    // The action behind the key may run only after the key event returns, so the count is polled
    // instead of read once.
    QTRY_COMPARE(w->Lines().RecordCount(), 1);
    // Lines keep counting up: a new line never takes a deleted one's number.
    scan(w, QStringLiteral("B002"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // Item number 2 went with the deleted line, so the newly scanned B002 gets 3. Its single piece
    // costs 2 x 12.5 = 25, which with the 100 of A001 makes the new subtotal of 125.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ITEMNO||':'||ID||':'||AMOUNT::text, ' ' ORDER BY ITEMNO) AS V"
                                   " FROM TEST_DOCITM")),
              QStringLiteral("1:A001:100.0000 3:B002:25.0000"));
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::text AS V FROM TEST_DOC")), QStringLiteral("125.0000"));
}

TEST_F(DocumentWindowTest, TheSaveRefusesWhatIsNotADocumentAndKeepsTheInput)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    // One refused save: the partner number typed, the codes scanned (empty for none) and the exact
    // error expected.
    struct Case {
        const char *partner;
        const char *codes;
        QString refusal;
    };
    // Each case breaks one rule only: no lines with a good partner, a partner that is not
    // accepted, and a partner that has been stopped. With two faults in one case the message would
    // depend on the order of the checks.
    const Case cases[] = {
        {"1", "", QStringLiteral("没有商品明细，不能保存！")},
        {"9", "A001", QStringLiteral("请输入正确的往来单位信息！")},
        {"2", "A001", QStringLiteral("对不起，这个单位已经被停用！")},
    };
    for (const Case &c : cases) {
        // Clears the prompts of the round before, so that an error left over from it cannot pass
        // for this one.
        m_prompts->clear();
        press(w, "ToolButton3");
        w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QString::fromLatin1(c.partner));
        if (*c.codes)
            scan(w, QString::fromLatin1(c.codes));
        press(w, "ToolButton7");
        EXPECT_EQ(m_prompts->lastText(Kind::Error), c.refusal) << c.partner;
        EXPECT_TRUE(w->Editing());
        // Cancelling asks first, so the Yes is queued before the button is pressed. The window
        // must be out of editing again before the next round can begin a new document.
        m_prompts->answer(PromptAnswer::Yes);
        press(w, "ToolButton8");
        EXPECT_FALSE(w->Editing());
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM TEST_DOC")), QStringLiteral("0"));

    // Lines the database refuses leave no header behind, and the window
    // keeps the document in edit with what was entered.
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001"));
    // The window itself accepts 100000 in the cell; it is the database that refuses it when the
    // lines are stored. That makes the failure come in the middle of a save, with a header already
    // on its way.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("100000")));
    m_prompts->clear();
    press(w, "ToolButton7");
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).startsWith(QStringLiteral("保存未成功，请重新再试。")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // What the database refused is told in the users' words, its own text
    // as the detail.
    EXPECT_TRUE(
        m_prompts->lastText(Kind::Error)
            .contains(QStringLiteral(
                "对不起，数据不符合数据库的规则（如数值超出允许的范围），没有保存。请修改后再试。\n详细信息：")))
        << qPrintable(m_prompts->lastText(Kind::Error));
    // The detail is the database's own message, and this looks for its English wording, so the
    // test needs a server that reports its errors in English.
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).contains(QStringLiteral("check constraint")))
        << qPrintable(m_prompts->lastText(Kind::Error));
    // Zero headers although only a line was refused: header and lines are stored together or not
    // at all.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM TEST_DOC")), QStringLiteral("0"));
    ASSERT_TRUE(w->Editing());
    EXPECT_EQ(w->Lines().RecordCount(), 1);
    // Correcting the one bad value and saving again is enough. The failed attempt must leave the
    // entered document in a state from which it can be saved as new, and the header's quantity
    // then follows the corrected line.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("2")));
    press(w, "ToolButton7");
    EXPECT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(value(QStringLiteral("SELECT QUANTITY::text AS V FROM TEST_DOC")), QStringLiteral("2.0000"));
}

TEST_F(DocumentWindowTest, AFailedSaveThenCancelledLeavesNothingForTheNextSave)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("100000")));
    // This save is meant to fail, as in the test before; here the point is what the data sets
    // still hold once the user gives up instead of correcting it.
    press(w, "ToolButton7");
    ASSERT_TRUE(w->Editing());
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton8");
    ASSERT_FALSE(w->Editing());
    // A change still recorded in the header's data set would be sent along with the next save and
    // bring the given-up document back, so the count has to be zero as well as the set empty.
    EXPECT_EQ(w->Header().ChangeCount(), 0);
    EXPECT_TRUE(w->Header().IsEmpty());
    EXPECT_TRUE(w->Lines().IsEmpty());

    // The next document is saved alone, with its own lines.
    m_prompts->clear();
    const QString saved = saveNew(w, QStringLiteral("B002"));
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // string_agg needs no order here because one row is expected; a leftover document would add
    // its number and make the text differ.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DJBH, ' ') AS V FROM TEST_DOC")), saved);
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DJBH||':'||ID, ' ') AS V FROM TEST_DOCITM")),
              saved + QStringLiteral(":B002"));
}

TEST_F(DocumentWindowTest, TwoClientsEditingOneDocumentTheSecondLearnsAndLosesNothing)
{
    DocumentWindow *first = open();
    ASSERT_NE(first, nullptr);
    const QString number = saveNew(first, QStringLiteral("A001"));
    ASSERT_FALSE(first->Editing());
    // Asked for by its number, the document gets a window of its own.
    DocumentWindow *second = open({QStringLiteral("CORPNO=0"), QStringLiteral("DJBH=") + number});
    ASSERT_NE(second, nullptr);

    press(first, "ToolButton4");
    press(second, "ToolButton4");
    // Both windows get into editing, so opening a document for edit does not lock out the other
    // client. The conflict is found only when the second one saves.
    ASSERT_TRUE(first->Editing() && second->Editing());
    second->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->setPlainText(QStringLiteral("第二个人"));
    // Saved times are compared to the second: let the first save a later one.
    QTest::qWait(1100);
    // The first window saves without having typed anything, and the refusal of the second shows
    // that even such a save counts as a change. The wait before it is longer than a second, so the
    // two saved times differ when compared to the second.
    press(first, "ToolButton7");
    ASSERT_FALSE(first->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    m_prompts->clear();
    press(second, "ToolButton7");
    EXPECT_EQ(m_prompts->lastText(Kind::Error),
              QStringLiteral("单据已被别人修改，请退出当前窗体重新打开便可看到修改后的单据"));
    // The refused window stays in editing with its memo as typed, so the user can still copy the
    // text out before reopening the document as the message asks.
    EXPECT_TRUE(second->Editing());
    EXPECT_EQ(second->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->toPlainText(), QStringLiteral("第二个人"));

    // Audited by the first in the meantime: the other message, and editing
    // it is refused too.
    second->Header().Cancel();
    second->close();
    second = open({QStringLiteral("CORPNO=0"), QStringLiteral("DJBH=") + number});
    ASSERT_NE(second, nullptr);
    press(second, "ToolButton4");
    // The second window is already editing when the first audits, so its own copy still says not
    // audited. The refusal at its save has to come from the state in the database.
    press(first, "ToolButton10");
    m_prompts->clear();
    press(second, "ToolButton7");
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("单据已经别别人审核，请退出当前窗体重新打开"));
    // State 1 with an empty memo: the audit stands and neither of the second window's saves wrote
    // anything. COALESCE is needed because joining a NULL memo would turn the whole text into
    // NULL.
    EXPECT_EQ(
        value(QStringLiteral("SELECT STATE||'/'||COALESCE(MEMO,'') AS V FROM TEST_DOC WHERE DJBH='") + number + u'\''),
        QStringLiteral("1/"));
}

TEST_F(DocumentWindowTest, AuditAndReverseAuditGoThroughTheServerWithRightsAndState)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    saveNew(w, QStringLiteral("A001"));
    ASSERT_FALSE(w->Editing());
    auto *audit = w->findChild<QToolButton *>(QStringLiteral("ToolButton10"));
    auto *undo = w->findChild<QToolButton *>(QStringLiteral("ToolButton11"));
    // An unaudited document offers the audit and not its reversal; after the audit the two buttons
    // change places, and the reversal changes them back.
    EXPECT_TRUE(audit->isEnabled());
    EXPECT_FALSE(undo->isEnabled());

    // The user changes while the window stays open, so the refusal shows that the right is looked
    // up when the button is pressed and not when the window was opened.
    logInAs(7);
    m_prompts->clear();
    press(w, "ToolButton10");
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有审核单据的权限"));
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM TEST_DOC")), QStringLiteral("0"));

    logInAs(1);
    press(w, "ToolButton10");
    // The audit stores the state and the auditor together: state 1, audited by user 1.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||'/'||SHHEREN AS V FROM TEST_DOC")), QStringLiteral("1/1"));
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1);
    EXPECT_FALSE(audit->isEnabled());
    EXPECT_TRUE(undo->isEnabled());
    // The new state shows in the header but must not be recorded as a change made by the user, or
    // the next save would send it to the database a second time.
    EXPECT_EQ(w->Header().ChangeCount(), 0);
    // The keyboard reaches the server in any state; its refusal is shown as it stands.
    m_prompts->clear();
    // The audit button is disabled by now, but Ctrl+H still gets through. The text expected next
    // is therefore the refusal for a document that is already audited.
    QTest::keyClick(w, Qt::Key_H, Qt::ControlModifier);
    QTRY_COMPARE(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，这张单据已经审核"));
    // Audited documents can be neither edited nor deleted.
    press(w, "ToolButton4");
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("这个单据已经审核，不能编辑"));
    press(w, "ToolButton5");
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("这个单据已经审核，不能删除"));

    // Reversing has a right of its own with its own message; user 7 lacks this one too, so the
    // document stays audited until user 1 presses the button.
    logInAs(7);
    press(w, "ToolButton11");
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有反审核单据的权限"));
    logInAs(1);
    press(w, "ToolButton11");
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM TEST_DOC")), QStringLiteral("0"));
    EXPECT_TRUE(audit->isEnabled());
}

// While a document is typed the grid ends in an empty row: a code typed
// into it adds the line, a code that is no goods is refused.
TEST_F(DocumentWindowTest, ACodeTypedIntoTheEmptyLastRowAddsTheLine)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    QAbstractItemModel *model = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->model();
    EXPECT_EQ(model->rowCount(), 0);
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    // No line has been entered, so this one row is the empty row, which is there only while a
    // document is being edited.
    ASSERT_EQ(model->rowCount(), 1);
    // A whole code is taken without the goods picker.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("ID"), QStringLiteral("A001")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_TRUE(enter(w, 1, QStringLiteral("ID"), QStringLiteral("B002")));
    // Two entered lines plus the empty row that follows them make 3. Filling the empty row always
    // brings up the next one, which is why the following entry goes to row 2.
    EXPECT_EQ(model->rowCount(), 3);
    m_prompts->clear();
    EXPECT_FALSE(enter(w, 2, QStringLiteral("ID"), QStringLiteral("NOPE")));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).contains(QStringLiteral("NOPE")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // Only the code cell of the empty row takes input.
    int quantity = -1;
    // The column is looked up by the field's display label, since the position of a column in the
    // grid is not fixed by the field order.
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == w->Lines().FieldByName(u"QUANTITY").DisplayLabel())
            quantity = c;
    EXPECT_FALSE(model->flags(model->index(2, quantity)) & Qt::ItemIsEditable);
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // With editing over, the empty row is gone and only the two real lines remain; it must not be
    // stored as a line either.
    EXPECT_EQ(model->rowCount(), 2);
    // Lines entered by code alone start with a quantity of 1. The cast to float8 prints that as 1
    // and not as 1.0000.
    EXPECT_EQ(value(QStringLiteral(
                  "SELECT string_agg(ID||':'||QUANTITY::float8, ' ' ORDER BY ITEMNO) AS V FROM TEST_DOCITM")),
              QStringLiteral("A001:1 B002:1"));
}

// The empty row is typed into as any cell: a click on its code cell and
// keys open the editor there with the first key in it, Enter adds the line
// (the lines above stay as they were); F2 opens the editor too.
TEST_F(DocumentWindowTest, KeysTypedIntoTheEmptyRowAddALine)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    QAbstractItemModel *model = grid->model();
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    int code = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == w->Lines().FieldByName(u"ID").DisplayLabel())
            code = c;
    ASSERT_GE(code, 0);
    // A click into the window makes it the active one again after the picker.
    const auto clickCode = [&](int Row) {
        grid->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(grid->window()));
        // visualRect gives a usable place only for a cell inside the viewport, so the row is
        // scrolled into view before its centre is clicked.
        grid->scrollTo(model->index(Row, code));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(Row, code)).center());
        QApplication::processEvents();
    };
    // Each key goes where the focus is, as the keyboard sends it.
    const auto focused = [&] {
        // The grid has the focus for the first key and the cell editor for those after it, so the
        // target is looked up anew for each key. Without any focus the check fails and the grid is
        // returned, which spares the key click a null widget.
        QWidget *at = QApplication::focusWidget();
        EXPECT_NE(at, nullptr);
        return at ? at : grid;
    };
    const auto typeKeys = [&](const QString &Text) {
        // Each character is sent as a single Latin-1 key, which suits goods codes; Chinese text
        // could not be typed this way.
        for (const QChar c : Text)
            QTest::keyClick(focused(), c.toLatin1());
    };
    const auto editorText = [&]() -> QString {
        // An editor counts only if it has the focus and lies inside the grid. "<no editor>" keeps
        // a missing editor apart from one that is open but empty, which the F2 check further down
        // relies on.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return editor && grid->isAncestorOf(editor) ? editor->text() : QStringLiteral("<no editor>");
    };
    // No lines yet: the first key opens the editor on the empty row.
    clickCode(0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    typeKeys(QStringLiteral("A001"));
    // All four characters are expected: the first key both opens the editor and has to arrive in
    // it, or the text would read 001.
    EXPECT_EQ(editorText(), QStringLiteral("A001")) << qPrintable(editorText());
    QTest::keyClick(focused(), Qt::Key_Return);
    QTRY_COMPARE(w->Lines().RecordCount(), 1);
    EXPECT_EQ(model->rowCount(), 2);
    // With a line entered, the empty row below it takes the next code.
    clickCode(1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    typeKeys(QStringLiteral("B002"));
    EXPECT_EQ(editorText(), QStringLiteral("B002")) << qPrintable(editorText());
    QTest::keyClick(focused(), Qt::Key_Return);
    QTRY_COMPARE(w->Lines().RecordCount(), 2);
    // F2 and Enter open the editor on the empty row as well.
    for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Return}) {
        // Two lines are entered by now, so row 2 is the empty one. Escape leaves the editor
        // without a code, and the count after the loop shows that opening and leaving it adds no
        // line.
        clickCode(2);
        QTest::keyClick(focused(), key);
        EXPECT_EQ(editorText(), QString()) << qPrintable(editorText());
        QTest::keyClick(focused(), Qt::Key_Escape);
    }
    EXPECT_EQ(w->Lines().RecordCount(), 2);
    // No prompt at all may have come up: whole codes are taken directly, and an editor left empty
    // is no wrong code.
    EXPECT_TRUE(m_prompts->asked().empty()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ID, ' ' ORDER BY ITEMNO) AS V FROM TEST_DOCITM")),
              QStringLiteral("A001 B002"));
}

TEST_F(DocumentWindowTest, DeletingAsksAndRemovesHeaderAndLinesTogether)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    saveNew(w, QStringLiteral("A001\nB002"));
    ASSERT_FALSE(w->Editing());

    // A header the database refuses to delete keeps its lines, there and in the window.
    sql(QStringLiteral("CREATE OR REPLACE FUNCTION test_doc_keep() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                       " IF OLD.MEMO = '留着' THEN RAISE EXCEPTION '不能删除'; END IF; RETURN OLD; END $$"));
    sql(QStringLiteral("DROP TRIGGER IF EXISTS test_doc_keep ON TEST_DOC"));
    sql(QStringLiteral(
        "CREATE TRIGGER test_doc_keep BEFORE DELETE ON TEST_DOC FOR EACH ROW EXECUTE FUNCTION test_doc_keep()"));
    sql(QStringLiteral("UPDATE TEST_DOC SET MEMO='留着'"));
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton5");
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).endsWith(QStringLiteral("不能删除")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // Both lines are still stored although the refusal concerned the header, so a failed deletion
    // undoes itself as a whole. The window's own sets must agree and not run ahead of the
    // database.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM TEST_DOCITM")), QStringLiteral("2"));
    EXPECT_EQ(w->Header().RecordCount(), 1);
    EXPECT_EQ(w->Lines().RecordCount(), 2);
    sql(QStringLiteral("UPDATE TEST_DOC SET MEMO=''"));

    logInAs(7);
    m_prompts->answer(PromptAnswer::No);
    press(w, "ToolButton5");
    // Nothing left pending means the question was really asked and took the No. Without this
    // check, a deletion refused for some other reason would look the same as one the user
    // declined.
    EXPECT_EQ(m_prompts->pending(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM TEST_DOCITM")), QStringLiteral("2"));
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton5");
    // Headers and lines are counted in one query, so "0/0" means that both are gone.
    EXPECT_EQ(value(QStringLiteral("SELECT (SELECT COUNT(*) FROM TEST_DOC)||'/'||COUNT(*) AS V FROM TEST_DOCITM")),
              QStringLiteral("0/0"));
    EXPECT_TRUE(w->Header().IsEmpty());
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    // Nor is its partner's name left behind.
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit3"))->text(), QStringLiteral("客商名称："));

    // Another company's document is shown but not edited.
    sql(QStringLiteral(
        "INSERT INTO TEST_DOC (CORPNO, DJLX, DJBH, STATE, CZ_DATE) VALUES (5, 901, 'X1', 0, LOCALTIMESTAMP)"));
    // The refusal names the company by its description, so company 5 needs a row here; it is added
    // only if it is not there yet.
    sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION) SELECT 5, '五分公司'"
                       " WHERE NOT EXISTS (SELECT 1 FROM CORP WHERE CORPNO=5)"));
    logInAs(1);
    w = open({QStringLiteral("CORPNO=5"), QStringLiteral("DJBH=X1")});
    press(w, "ToolButton4");
    EXPECT_EQ(m_prompts->lastText(Kind::Error),
              QStringLiteral("这张单据是[五分公司]开的，您不是用这个公司身份登录。所以不能编辑！"));
}

TEST_F(DocumentWindowTest, HeadersPageTwentyAtATimeAndFilterByState)
{
    storeMany();
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    ClientDataSet &h = w->Header();
    // Only the first 20 of the 45 headers are loaded on opening; the rest follow as the user moves
    // on.
    ASSERT_EQ(h.RecordCount(), 20);
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0001"));
    // From 0001, 19 steps lead to 0020, the last header loaded, without fetching another page.
    for (int i = 0; i < 19; ++i)
        press(w, "ToolButton15");
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0020"));
    // The first press on the last loaded header only marks the end.
    press(w, "ToolButton15");
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0020"));
    press(w, "ToolButton15");
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0021"));
    // The second press past the end fetched the next page and added it to the first: 20 + 20 = 40,
    // with the cursor on the first new header.
    EXPECT_EQ(h.RecordCount(), 40);
    // Going to the end has to load all that is left, here 5 more, before it can stand on 0045.
    press(w, "ToolButton16");
    EXPECT_EQ(h.RecordCount(), 45);
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0045"));
    press(w, "ToolButton13");
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0001"));

    struct Case {
        int state;
        int rows; // on the first page
        const char *first;
    };
    // State 1 has 15 documents, fewer than a page, beginning at 0003. State 0 has 30, so its first
    // page is full. -1 filters nothing and gives the same first page as on opening.
    const Case cases[] = {{1, 15, "0003"}, {0, 20, "0001"}, {-1, 20, "0001"}};
    for (const Case &c : cases) {
        w->SetStateFilter(c.state);
        EXPECT_EQ(h.RecordCount(), c.rows) << c.state;
        EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QString::fromLatin1(c.first)) << c.state;
    }

    // The search: a loaded number only moves; another replaces the set; an
    // empty one brings back the first page, still in order of number.
    m_prompts->answerText(QStringLiteral("0007"));
    press(w, "ToolButton2");
    // 0007 is among the 20 loaded headers, so the cursor moves and the set stays as it was. 0044
    // below is not, and its search leaves a set of one.
    EXPECT_EQ(h.RecordCount(), 20);
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0007"));
    m_prompts->answerText(QStringLiteral("0044"));
    press(w, "ToolButton2");
    EXPECT_EQ(h.RecordCount(), 1);
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0044"));
    // The typed text is compared as a whole with the document numbers, quotes included, and
    // matches none. If it became part of the condition, the set would come back filled instead of
    // empty.
    m_prompts->answerText(QStringLiteral("x' OR '1'='1"));
    press(w, "ToolButton2");
    EXPECT_EQ(h.RecordCount(), 0);
    // A single space counts as an empty search.
    m_prompts->answerText(QStringLiteral(" "));
    press(w, "ToolButton2");
    EXPECT_EQ(h.RecordCount(), 20);
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0001"));
    w->SetStateFilter(1);
    EXPECT_EQ(h.FieldByName(u"DJBH").AsString(), QStringLiteral("0003"));
}

TEST_F(DocumentWindowTest, OptionsRunAfterTheSaveAndCloseIsRefusedWhileEditing)
{
    // 保存后打印 and 保存后审核 on (digits 3 and 4 of five).
    WriteRegValue(QStringLiteral("窗体参数_901"), 1, QString::number(0b0011000000000000));
    // Takes one entry for each print request, so the length of the list tells how often something
    // was printed.
    QStringList printed;
    const DocumentHooks saved = CurrentDocumentHooks();
    // The recorder notes the print id, the names of the data sets, the header's state, the label
    // of the line's ID column and the partner's name. The first data set is the header and the
    // second the lines, in the order of the names BSORDER and BSITEM.
    SetDocumentHooks({[&](const PrintRequest &r) {
                          printed << QString::number(r.printId) + u':' + r.names.join(u',') + u':'
                                  + r.dataSets[0]->FieldByName(u"STATE").AsString() + u':'
                                  + r.dataSets[1]->FieldByName(u"ID").DisplayLabel() + u':'
                                  + r.dataSets[0]->FieldByName(u"DWMC").AsString();
                      },
                      {},
                      {},
                      {}});
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    saveNew(w, QStringLiteral("A001"));
    // The state in the printed header is 1: with both options on, the audit comes before the
    // print, so the paper shows the document as audited. The list holds exactly one entry.
    EXPECT_EQ(printed, QStringList{QStringLiteral("901:BSORDER,BSITEM:1:款号:甲供应商")})
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM TEST_DOC")), QStringLiteral("1"));

    // 审核后打印 prints each audit, the one after a save too, but a save
    // prints once.
    struct Case {
        int options;
        bool auditButton;
    } cases[] = {{0b0000100000000000, true}, {0b0011100000000000, false}};
    // In the first case only the fifth digit is on and the audit is done by its button. In the
    // second, digits 3 to 5 are all on, so the save audits and both print options apply, yet only
    // one request may come.
    for (const Case &c : cases) {
        WriteRegValue(QStringLiteral("窗体参数_901"), 1, QString::number(c.options));
        // The window is opened anew after the setting is written, so each case runs in one that
        // began with these options.
        w->close();
        w = open();
        ASSERT_NE(w, nullptr);
        printed.clear();
        saveNew(w, QStringLiteral("A001"));
        if (c.auditButton)
            press(w, "ToolButton10");
        EXPECT_EQ(printed, QStringList{QStringLiteral("901:BSORDER,BSITEM:1:款号:甲供应商")})
            << c.options << qPrintable(m_prompts->askedTexts().join(u'\n'));
    }
    // Puts the earlier hooks back. The recorder holds a reference to the local list, so it must
    // not stay installed once the test has ended.
    SetDocumentHooks(saved);

    press(w, "ToolButton3");
    m_prompts->clear();
    // close returns false and the window stays visible: while a document is being edited the user
    // gets a warning and has to save or cancel first.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(m_prompts->lastText(Kind::Warning), QStringLiteral("退出之前请将数据保存或取消！"));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(DocumentWindowTest, TheOperationLogHoldsEachActionWithItsNumberOnlyWhileSwitchedOn)
{
    sql(QStringLiteral("DELETE FROM QUENDIX_LOG"));
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    saveNew(w, QStringLiteral("A001"));
    // A whole save has been made in the session as it was, and nothing was logged. The entries
    // checked below therefore begin with the login that follows.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM QUENDIX_LOG")), QStringLiteral("0"));

    LogIn(1, 0, QStringLiteral("0010000000000000"));
    const QString number = saveNew(w, QStringLiteral("A001"));
    press(w, "ToolButton10");
    press(w, "ToolButton11");
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton5");
    w->close();
    // The separator placed between the actions is the number followed by a bar, so each action
    // ends in the number and the last gets it added by hand: for number N, "增加单据：N|保存单据：N" and so
    // on to "删除单据：N|退出". Leaving the window is logged without a number.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CZNR, '|' ORDER BY ID) AS V FROM QUENDIX_LOG WHERE CZMK=901")),
              QStringList({QStringLiteral("增加单据："), QStringLiteral("保存单据："), QStringLiteral("审核单据："),
                           QStringLiteral("反审核单据："), QStringLiteral("删除单据：")})
                      .join(number + u'|')
                  + number + QStringLiteral("|退出"))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
}

TEST_F(DocumentWindowTest, ATypedCodePrefixOpensTheGoodsPickerEvenForOneMatchAWholeCodeDoesNot)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    scan(w, QStringLiteral("A001"));
    // The step is set up before the code is typed, because the picker is opened from within the
    // entry and has to be answered there. It takes the first row with Enter.
    RunWhenShown(QStringLiteral("TSELECT_ID_FRM"), [](QWidget *picker) {
        auto *goods = picker->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        goods->setCurrentIndex(goods->model()->index(0, 0));
        QTest::keyClick(goods, Qt::Key_Return);
    });
    ASSERT_TRUE(enter(w, 0, QStringLiteral("ID"), QStringLiteral("b0")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("B002"));
    EXPECT_EQ(w->Lines().FieldByName(u"SPMC").AsString(), QStringLiteral("长裤"));
    // Choosing other goods recalculates the line: one piece of B002 is 2 units at 12.5, so the
    // amount becomes 25.
    EXPECT_EQ(w->Lines().FieldByName(u"AMOUNT").AsString(), QStringLiteral("25"));

    // Left without a choice: the code is empty, the edit of the line is taken back.
    RunWhenShown(QStringLiteral("TSELECT_ID_FRM"), [](QWidget *picker) { QTest::keyClick(picker, Qt::Key_Escape); });
    // "A" is only the beginning of a code, so the picker opens. Escape chooses nothing, and the
    // error therefore quotes an empty code and not the letter typed.
    EXPECT_FALSE(enter(w, 0, QStringLiteral("ID"), QStringLiteral("A")));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起,这个商品编号\"\"不存在"));
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("B002"));
    // A stopped goods is refused by its own message.
    EXPECT_FALSE(enter(w, 0, QStringLiteral("ID"), QStringLiteral("STOP1")));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，这个商品编号\"STOP1\"已经停用"));
    // The whole code of the one item it begins is taken at once, spelt as
    // the goods are.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("ID"), QStringLiteral("a001")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("A001"));
}

TEST_F(DocumentWindowTest, ThePartnerSearchTakesTheTypedTextLiterally)
{
    // Removes the rows of an earlier run, so that the insert below does not meet its own partner
    // numbers again.
    sql(QStringLiteral("DELETE FROM KESH WHERE CUSTNO BETWEEN 31 AND 36"));
    // The short codes come in pairs that a pattern search would mix up: as a pattern, A_1 also
    // fits AB1, 50% also fits 500, and A\1 with the backslash as escape fits A1. Each typed text
    // must offer its own partner only.
    sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE) VALUES (0,31,'甲','A_1',1,0),"
                       " (0,32,'乙','AB1',1,0), (0,33,'丙','50%',1,0), (0,34,'丁','500',1,0),"
                       " (0,35,'戊','A\\1',1,0), (0,36,'己','A1',1,0)"));
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    auto *partner = w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"));
    // The typed texts fall into three groups: short codes that offer one partner, where a leading
    // space is ignored; a lone quote, which finds nothing and raises no error; and numbers that
    // cannot be a partner's, 1.5 for its fraction and 99999999999 for being beyond a 32-bit
    // integer.
    const struct {
        const char *typed;
        QStringList offered; // none: the picker does not open
        const char *error;
    } cases[] = {
        {"A_1", {QStringLiteral("31")}, ""},
        {"50%", {QStringLiteral("33")}, ""},
        {"A\\1", {QStringLiteral("35")}, ""},
        {" A1", {QStringLiteral("36")}, ""},
        {"'", {}, ""},
        {"1.5", {}, "往来单位编号不正确：1.5"},
        {"99999999999", {}, "往来单位编号不正确：99999999999"},
    };
    for (const auto &c : cases) {
        m_prompts->clear();
        QStringList offered;
        // The step is set only where a picker is expected; one set for nothing would go on waiting
        // and take the picker of a later case.
        if (!c.offered.isEmpty())
            RunWhenShown(QStringLiteral("TSELECT_Wldw_FRM"), [&](QWidget *picker) {
                auto &rows = static_cast<TSELECT_Wldw_FRM *>(picker)->BSITEM();
                for (rows.First(); !rows.Eof(); rows.Next())
                    offered << rows.FieldByName(u"CUSTNO").AsString();
                // Leaving the picker by reject makes no choice, so the typed text has to be in the
                // field unchanged, which is checked for every case.
                static_cast<QDialog *>(picker)->reject();
            });
        partner->setText(QString::fromUtf8(c.typed));
        partner->setFocus();
        QTest::keyClick(partner, Qt::Key_Return);
        EXPECT_EQ(offered, c.offered) << c.typed;
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.error)) << c.typed;
        EXPECT_EQ(partner->text(), QString::fromUtf8(c.typed)) << c.typed;
    }
    // A partner's number is taken as it is, with no list to confirm it in.
    bool listed = false;
    RunWhenShown(QStringLiteral("TSELECT_Wldw_FRM"), [&listed](QWidget *picker) {
        // The cast tells the real partner list from the plain dialog that is given the same object
        // name further down.
        listed = qobject_cast<TSELECT_Wldw_FRM *>(picker) != nullptr;
        static_cast<QDialog *>(picker)->reject();
    });
    partner->setText(QStringLiteral("34"));
    partner->setFocus();
    QTest::keyClick(partner, Qt::Key_Return);
    EXPECT_FALSE(listed);
    EXPECT_EQ(partner->text(), QStringLiteral("34"));
    if (!listed) {
        // The step waits for a list: one that is none takes it.
        QDialog stray;
        // The same object name is what the waiting step looks for. It rejects this dialog, which
        // ends exec, and so it is used up while the local flag it refers to still exists.
        stray.setObjectName(QStringLiteral("TSELECT_Wldw_FRM"));
        stray.exec();
    }
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton8");
}

// Stands in for the stored-query window: remembers what it was asked.
class QueryModule final : public TCustomQovFormClass
{
public:
    // The menu entry asks for module 2000, as its error message below shows, so this class has to
    // answer to the same number.
    int GetModuleId() const override { return 2000; }
    bool Execute(const QStringList &Params) const override
    {
        asked = Params;
        return true;
    }
    // Mutable because Execute is const in the base class and still has to note its parameters.
    mutable QStringList asked;
};

TEST_F(DocumentWindowTest, PopUpQueriesOpenTheQueryWindowWithTheirPresets)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    saveNew(w, QStringLiteral("A001"));
    QAction *entry = nullptr;
    for (QAction *a : w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions())
        if (a->text() == QStringLiteral("服装库存分布情况"))
            entry = a;
    ASSERT_NE(entry, nullptr);
    // No module 2000 is registered yet, so the entry ends in a message that names it, and nothing
    // is opened.
    entry->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，模块2000在这个版本中还不能使用"));

    QueryModule queries;
    RegisterFormClass(&queries);
    entry->trigger();
    // The registry was given a pointer to a local object, so the object is taken out again before
    // it goes out of scope.
    UnregisterFormClass(&queries);
    // The query gets its own number and, as a preset, the goods code of the current line, A001.
    EXPECT_EQ(queries.asked, (QStringList{QStringLiteral("QueryId=2051"), QStringLiteral("ID_Value.Text=A001")}));
}

// F2 in the code entry edits the codes in the memo editor; Enter scans them.
TEST_F(DocumentWindowTest, TheCodesAreEditedInTheMemoEditor)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    auto *input = w->findChild<QLineEdit *>(QStringLiteral("INPUT_BM"));
    // The two trailing spaces are there to be dropped: the memo editor must receive A001 alone.
    input->setText(QStringLiteral("A001  "));
    QString given;
    RunWhenShown(QStringLiteral("FRM_MEMO"), [&](QWidget *memo) {
        auto *text = memo->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        given = text->toPlainText();
        // The blank lines at the end disappear on the way back, while the break between the codes
        // stays in the entry field. Enter then scans two codes and adds two lines.
        text->setPlainText(QStringLiteral("A001\nB002\n\n"));
        memo->findChild<QAbstractButton *>(QStringLiteral("BTN_OK"))->click();
    });
    QTest::keyClick(input, Qt::Key_F2);
    EXPECT_EQ(given, QStringLiteral("A001"));
    EXPECT_EQ(input->text(), QStringLiteral("A001\nB002"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(w->Lines().RecordCount(), 2) << qPrintable(m_prompts->askedTexts().join(u'\n'));
}

TEST_F(DocumentWindowTest, TheGoodsCardShowsTheLinesGoods)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    saveNew(w, QStringLiteral("A001\nB002"));
    // Makes the second line current, so that a card which took the goods of the first line would
    // show A001 and fail.
    ASSERT_TRUE(w->Lines().Locate(QStringLiteral("ID"), Variant(QStringLiteral("B002"))));
    QString shown;
    RunWhenShown(QStringLiteral("TFRM_CARGOITEM"), [&](QWidget *card) {
        shown = card->findChild<QLineEdit *>(QStringLiteral("ID"))->text();
        card->close();
    });
    m_prompts->clear();
    // The menu action is found by its object name and not by its caption.
    for (QAction *a : w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions())
        if (a->objectName() == QStringLiteral("N8"))
            a->trigger();
    EXPECT_EQ(shown, QStringLiteral("B002")) << qPrintable(m_prompts->askedTexts().join(u'\n'));
}

TEST_F(DocumentWindowTest, KeysFollowTheSettingsOfWhenTheWindowOpenedAndTheScanModeIsKept)
{
    DocumentWindow *before = open();
    ASSERT_NE(before, nullptr);
    // Ctrl+K takes the place of Ctrl+A for beginning a document. It is written between the two
    // openings, so one window knows only the old key and the other only the new one.
    WriteShortcut(QStringLiteral("增加单据"), kTestType, ShortCutCtrl + 'K', ShortCutCtrl + 'A');
    // A second window of the module: one asked for by a document number.
    DocumentWindow *w = open({QStringLiteral("CORPNO=0"), QStringLiteral("DJBH=0001")});
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    // Key actions can run after the key event, so the test gives this one time to do so; checked
    // at once, the window would look idle even if the old key still worked.
    QTest::qWait(50);
    EXPECT_FALSE(w->Editing());
    // The window opened before the change still answers the old key.
    QTest::keyClick(before, Qt::Key_A, Qt::ControlModifier);
    QTRY_VERIFY(before->Editing());
    QTest::keyClick(w, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(w->Editing());

    auto *mode = w->findChild<QLabel *>(QStringLiteral("Edit2"));
    // Pressing F3 twice moves the scan mode on two steps, and the label shows the mode reached.
    QTest::keyClick(w, Qt::Key_F3);
    QTest::keyClick(w, Qt::Key_F3);
    EXPECT_EQ(mode->text(), QStringLiteral("箱码"));
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton8");
    ASSERT_FALSE(w->Editing());
    w->close();
    // Read after the window is closed: the mode is found in the settings, so it outlives the
    // window.
    EXPECT_EQ(GetRegValue(QStringLiteral("打开条码状态"), 1), QStringLiteral("箱码"));
}

} // namespace

TEST_F(DocumentWindowTest, TheLineKeysActOnTheLineTheUserClicked)
{
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001\nB002"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    // The last scanned line is the current one on the screen too.
    EXPECT_EQ(grid->currentIndex().row(), 1);
    // The click goes to column 1 of the row, as a user would choose a line, and not through the
    // data set, so it also tests that the grid passes its current row on to Lines.
    const auto click = [grid](int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // Read while the keys' actions wait: the current line stays where it is.
    const auto lines = [w] {
        // Reading the lines moves the cursor of the same data set that F6 and F7 act on, and the
        // polling checks do so again and again while the action may still be waiting. Without
        // going back to the noted record, the key would act on another line than the one clicked.
        const int at = w->Lines().RecNo();
        QStringList out;
        for (w->Lines().First(); !w->Lines().Eof(); w->Lines().Next())
            out << w->Lines().FieldByName(u"ID").AsString() + u':' + w->Lines().FieldByName(u"QUANTITY").AsString();
        w->Lines().SetRecNo(at);
        return out.join(u' ');
    };
    click(0);
    m_prompts->answerText(QStringLiteral("5"));
    QTest::keyClick(grid, Qt::Key_F6);
    QTRY_COMPARE(lines(), QStringLiteral("A001:5 B002:1"));
    click(1);
    // The deletion asks before it acts, and the Ok has to be queued before F7 is pressed. Only the
    // clicked B002 may go, and A001 keeps the quantity given above.
    m_prompts->answer(PromptAnswer::Ok);
    QTest::keyClick(grid, Qt::Key_F7);
    QTRY_COMPARE(lines(), QStringLiteral("A001:5"));
}
