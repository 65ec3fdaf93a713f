/*
 * Drives two invoice windows as a user would and checks the database after each step. A test posts
 * source documents for customer 21, opens a window, picks the sources, saves, posts the invoice
 * and takes the posting back. The proof lies in SKFPJE and P3 on the source rows in BSCARGO and in
 * YKFPYE on the customer, which must return to their earlier values at the end.
 */
#include "client/documents/tests/SettlementFixture.h"
#include "client/sales/SalesInvoices.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace quendix;
using namespace quendix::test;

namespace {

const QString kInvoicesDue = QStringLiteral("SELECT YKFPYE::text AS V FROM CUST WHERE CORPNO=0 AND CUSTNO=21");

// Customer 21 of company 0 with nothing due.
class SalesInvoicesTest : public SettlementTest
{
protected:
    void SetUp() override
    {
        SettlementTest::SetUp();
        // Both invoice tables are emptied, so a later query by DJLX alone can only find the
        // invoice of the running test.
        sql(QStringLiteral("DELETE FROM SKFP_ITEM"));
        sql(QStringLiteral("DELETE FROM SKFP_ORDER"));
        sql(QStringLiteral("DELETE FROM CUST WHERE CORPNO=0 AND CUSTNO=21"));
        sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE, YSYE, YKFPYE)"
                           " VALUES (0, 21, '丙客户', 'BKH', 1, 0, 0, 0)"));
    }

    // Number, SKFPJE and P3 of each source document of one type, such as "D1:300.0000:1
    // D2:100.0000:0". Ordering by DJBH keeps the text comparable.
    static QString sources(int Djlx)
    {
        return value(QStringLiteral("SELECT string_agg(DJBH||':'||SKFPJE::text||':'||P3, ' ' ORDER BY DJBH) AS V"
                                    " FROM BSCARGO WHERE DJLX=%1")
                         .arg(Djlx));
    }

    QString asked() const { return m_prompts->askedTexts().join(u'\n'); }
};

TEST_F(SalesInvoicesTest, AnInvoiceIssuedOverDeliveriesIsPostedAndTakenBack)
{
    postedSource(98, QStringLiteral("D1"), 21, QStringLiteral("300"));
    postedSource(98, QStringLiteral("D2"), 21, QStringLiteral("200"));
    ASSERT_EQ(value(kInvoicesDue), QStringLiteral("500.0000"));
    SettlementWindow *w = openSettlement(TFRM_XSKPClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit1"))->text(), QStringLiteral("客户编号："));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    // An amount entered before any source is picked is refused with an error about the customer.
    command(w, Qt::Key_F5, QStringLiteral("100"));
    EXPECT_EQ(lastError(), QStringLiteral("您选择的客户不正确"));

    pick(w, {QStringLiteral("D1"), QStringLiteral("D2")});
    EXPECT_EQ(lines(w), QStringLiteral("D1:300:300 D2:200:200")) << qPrintable(lastError());
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit3"))->text(), QStringLiteral("客户名称：丙客户"));
    // The 400 is spread in line order: D1 takes its full 300, D2 the remaining 100 of its 200.
    command(w, Qt::Key_F5, QStringLiteral("400"));
    EXPECT_EQ(lines(w), QStringLiteral("D1:300:300 D2:200:100")) << qPrintable(lastError());
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    // 58.1197 is 400 * 0.17 / 1.17, rounded to four places.
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::text||'/'||SE::text||'/'||CUSTNO AS V FROM SKFP_ORDER"
                                   " WHERE DJLX=111")),
              QStringLiteral("400.0000/58.1197/21"));

    press(w, "ToolButton10");
    // P3 becomes 1 where the source is used up: D1 has 300 of 300, D2 only 100 of 200.
    EXPECT_EQ(sources(98), QStringLiteral("D1:300.0000:1 D2:100.0000:0")) << qPrintable(asked());
    EXPECT_EQ(value(kInvoicesDue), QStringLiteral("100.0000"));
    press(w, "ToolButton11");
    EXPECT_EQ(sources(98), QStringLiteral("D1:0.0000:0 D2:0.0000:0")) << qPrintable(asked());
    EXPECT_EQ(value(kInvoicesDue), QStringLiteral("500.0000"));
}

// A return of 250 with 50 already invoiced offers the other 200.
TEST_F(SalesInvoicesTest, AReturnInvoiceTakesWhatIsStillOpenOnTheReturn)
{
    postedSource(99, QStringLiteral("T1"), 21, QStringLiteral("250"));
    sql(QStringLiteral("UPDATE BSCARGO SET SKFPJE=50 WHERE DJLX=99 AND DJBH='T1'"));
    const QString due = value(kInvoicesDue);
    SettlementWindow *w = openSettlement(TFRM_XTSPClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    pick(w, {QStringLiteral("T1")});
    EXPECT_EQ(lines(w), QStringLiteral("T1:200:200")) << qPrintable(lastError());
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("200"));
    press(w, "ToolButton7");
    press(w, "ToolButton10");
    EXPECT_EQ(sources(99), QStringLiteral("T1:250.0000:1")) << qPrintable(asked());
    // The change is tested, not the balance itself. The blank after the minus matters: a negative
    // due would otherwise form "--", which starts an SQL comment.
    EXPECT_EQ(value(QStringLiteral("SELECT (YKFPYE - ") + due
                    + QStringLiteral(")::text AS V FROM CUST"
                                     " WHERE CORPNO=0 AND CUSTNO=21")),
              QStringLiteral("200.0000"));
    // Only the invoice's own 200 is taken off again; the 50 set beforehand stays.
    press(w, "ToolButton11");
    EXPECT_EQ(sources(99), QStringLiteral("T1:50.0000:0")) << qPrintable(asked());
    EXPECT_EQ(value(kInvoicesDue), due);
}

} // namespace
