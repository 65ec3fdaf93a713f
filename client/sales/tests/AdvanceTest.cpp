/*
 * Drives the two advance windows, paid to a supplier and received from a customer, through their
 * buttons and boxes against a test database. A test opens a window, starts a document, types into
 * the named boxes, saves, audits and takes the audit back, then compares the stored rows and the
 * partner's advance balance with the figures it expects. The tests share the database, so the
 * fixture resets balances and empties the payment tables before each one, and refusals are read
 * from the scripted prompts.
 */
#include "client/core/RequestFunctions.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/sales/AdvanceDocuments.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace quendix;
using namespace quendix::test;
using Kind = ScriptedPromptService::Kind;

namespace {

class AdvanceTest : public DocumentTest
{
protected:
    // Customer 11 is in use and customer 12 is stopped (STATE 1). Both are deleted first, so rows
    // left by an earlier run cannot collide with the insert.
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        sql(QStringLiteral("DELETE FROM CUST WHERE CUSTNO IN (11,12)"));
        sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, ZJM, STATE) VALUES (0,11,'乙客户','YKH',0),"
                           " (0,12,'停用客户','TYKH',1)"));
    }

    // Customer 1 is removed although supplier 1 stays in KESH: the receipt test types 1 and relies
    // on that number belonging to a supplier alone. Balances start at zero so that the tests can
    // expect absolute figures.
    void SetUp() override
    {
        DocumentTest::SetUp();
        sql(QStringLiteral("DELETE FROM SFK_ITEM"));
        sql(QStringLiteral("DELETE FROM SFK_ORDER"));
        sql(QStringLiteral("UPDATE KESH SET YFYE=0, YUFYE=0 WHERE CUSTNO=1"));
        sql(QStringLiteral("UPDATE CUST SET YSYE=0, YUSYE=0 WHERE CUSTNO=11"));
        sql(QStringLiteral("DELETE FROM CUST WHERE CUSTNO=1"));
    }

    // Execute hands back no window, so the new one is found as the top-level DocumentWindow that
    // was not there before the call. The result is null when no window opened, and callers assert
    // on it with the prompts as explanation.
    static DocumentWindow *openAdvance(const DocumentWindowClass &Class)
    {
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        Class.Execute({});
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
                return d;
        return nullptr;
    }

    // A missing box fails the test, but the ASSERT leaves just this helper and the caller runs on.
    // setText emits textChanged and not textEdited, so the window has to react to the former.
    static void type(DocumentWindow *w, const char *Name, const QString &Text)
    {
        auto *edit = w->findChild<QLineEdit *>(QString::fromLatin1(Name));
        ASSERT_NE(edit, nullptr) << Name;
        edit->setText(Text);
    }

    QString asked() const { return m_prompts->askedTexts().join(u'\n'); }
};

// Paid, posted into the supplier's advance, partly used by a payment: taking
// it back is refused until the payment is taken back first.
TEST_F(AdvanceTest, AnAdvancePaidIsNotTakenBackWhileAPaymentUsesIt)
{
    DocumentWindow *w = openAdvance(TFRM_YFKClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("DJ_LABEL"))->text(), QStringLiteral("预付款"));
    // isVisibleTo asks whether the grid would show inside its window, which holds whether or not
    // the window itself is on screen.
    EXPECT_FALSE(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->isVisibleTo(w));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    auto *method = w->findChild<QComboBox *>(QStringLiteral("METHOD2"));
    ASSERT_NE(method, nullptr);
    // Checked before use because setCurrentIndex(-1) would silently clear the choice instead of
    // failing.
    ASSERT_GE(method->findText(QStringLiteral("支票")), 0);
    method->setCurrentIndex(method->findText(QStringLiteral("支票")));
    type(w, "CUSTNO", QStringLiteral("1"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit3"))->text(), QStringLiteral("客商名称：甲供应商"));
    type(w, "JSHM", QStringLiteral("ZP-0007"));
    type(w, "SUBTOTAL", QStringLiteral("500"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    // P_S is 1 although the test never chose a person, and STATE 0 means saved but not yet
    // audited.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSTNO||'/'||SUBTOTAL::text||'/'||METHOD2||'/'||JSHM||'/'||P_S||'/'||STATE"
                                   " AS V FROM SFK_ORDER WHERE DJLX=112 AND DJBH='")
                    + number + u'\''),
              QStringLiteral("1/500.0000/支票/ZP-0007/1/0"));

    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT YUFYE::text AS V FROM KESH WHERE CORPNO=0 AND CUSTNO=1")),
              QStringLiteral("500.0000"));

    // Payment PAY1 is written straight into the tables, with nothing in SUBTOTAL and 300 in YFK,
    // so it is settled wholly from the advance. Posting it leaves 500 - 300 = 200.
    sql(QStringLiteral("INSERT INTO SFK_ORDER (CORPNO, DJLX, DJBH, CUSTNO, SUBTOTAL, YFK, QCJE, JQFS, STATE)"
                       " VALUES (0, 106, 'PAY1', 1, 0, 300, 0, 0, 0)"));
    sql(QStringLiteral("INSERT INTO SFK_ITEM (CORPNO, DJLX, DJBH, ITEMNO, AMOUNT) VALUES (0, 106, 'PAY1', 1, 300)"));
    DJEXEC(0, 106, QStringLiteral("PAY1"), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT YUFYE::text AS V FROM KESH WHERE CORPNO=0 AND CUSTNO=1")),
              QStringLiteral("200.0000"));

    m_prompts->clear();
    // Taking back 500 from a remaining 200 would leave -300, so the reverse audit has to fail and
    // change neither the state nor the balance.
    press(w, "ToolButton11");
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).contains(QStringLiteral("预付款余额不足"))) << qPrintable(asked());
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||'/'||(SELECT YUFYE::text FROM KESH WHERE CORPNO=0 AND CUSTNO=1)"
                                   " AS V FROM SFK_ORDER WHERE DJLX=112")),
              QStringLiteral("1/200.0000"));

    // Undoing the payment returns its 300 and makes the advance 500 again, which the reverse audit
    // can then remove in full.
    DJEXEC(0, 106, QStringLiteral("PAY1"), -1);
    press(w, "ToolButton11");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||'/'||(SELECT YUFYE::text||'/'||YFYE::text FROM KESH"
                                   " WHERE CORPNO=0 AND CUSTNO=1) AS V FROM SFK_ORDER WHERE DJLX=112")),
              QStringLiteral("0/0.0000/0.0000"));
}

// The receipt's customer and handling person are checked before the save;
// each refusal keeps the input in editing.
TEST_F(AdvanceTest, TheAdvanceReceiptRefusesWhatIsNotACustomerOrAPerson)
{
    DocumentWindow *w = openAdvance(TFRM_YSKClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit1"))->text(), QStringLiteral("客户编号："));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    type(w, "SUBTOTAL", QStringLiteral("80.5"));
    auto *person = w->findChild<QComboBox *>(QStringLiteral("P_S"));
    ASSERT_NE(person, nullptr);
    // Each row breaks one thing: no partner, a partner of the wrong kind, a stopped one, and last
    // a good customer with no person chosen (index -1).
    const struct {
        const char *partner;
        int personIndex;
        const char *message;
    } refused[] = {
        {"", 0, "请输入正确的往来单位信息！"},
        {"1", 0, "请输入正确的往来单位信息！"}, // supplier 1 is no customer
        {"12", 0, "对不起，这个单位已经被停用！"},
        {"11", -1, "经办人不能为空"},
    };
    for (const auto &c : refused) {
        m_prompts->clear();
        type(w, "CUSTNO", QString::fromLatin1(c.partner));
        person->setCurrentIndex(c.personIndex);
        press(w, "ToolButton7");
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.message)) << c.partner;
        EXPECT_TRUE(w->Editing());
        // The amount was typed once before the loop, so finding it here shows that the refusals so
        // far have not cleared the input.
        EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("SUBTOTAL"))->text(), QStringLiteral("80.5"));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM SFK_ORDER")), QStringLiteral("0"));

    // Customer 11 is still in the box from the last case, so choosing a person is enough to make
    // the receipt valid.
    person->setCurrentIndex(0);
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    // The audit has no key in this window: Ctrl+H does nothing.
    QTest::keyClick(w, Qt::Key_H, Qt::ControlModifier);
    // Gives an audit started through the event loop time to run; without the wait, STATE could
    // still be 0 merely because nothing had happened yet.
    QTest::qWait(50);
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0);
    press(w, "ToolButton10");
    EXPECT_EQ(value(QStringLiteral("SELECT YUSYE::text AS V FROM CUST WHERE CORPNO=0 AND CUSTNO=11")),
              QStringLiteral("80.5000"))
        << qPrintable(asked());
    press(w, "ToolButton11");
    EXPECT_EQ(value(QStringLiteral("SELECT YUSYE::text AS V FROM CUST WHERE CORPNO=0 AND CUSTNO=11")),
              QStringLiteral("0.0000"))
        << qPrintable(asked());
}

} // namespace
