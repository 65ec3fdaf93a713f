/*
 * Checks the purchase invoice windows from entry to posting and back, reading the database after
 * the stages that write to it. The fixture posts two receipts so that 500 of invoices are due. The
 * tests then follow three places that have to agree: the lines in the window, the invoiced amount
 * and mark on each source document, and the supplier's due balance. Buttons are found by object
 * name: ToolButton3 starts a document, ToolButton7 saves it, ToolButton10 posts it and
 * ToolButton11 takes the posting back.
 */
#include "client/documents/InvoiceWindow.h"
#include "client/documents/tests/SettlementFixture.h"
#include "client/documents/TFRM_DJXZ.h"
#include "client/purchasing/PurchaseInvoices.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using namespace quendix;
using namespace quendix::test;

namespace {

// Gives one text such as "R1:300.0000:1 R2:100.0000:0". The middle figure is the amount invoiced
// so far, and the last is 1 once the whole receipt is invoiced. ORDER BY inside the aggregate
// keeps the order fixed, so the text can be compared.
const QString kSources = QStringLiteral("SELECT string_agg(DJBH||':'||SKFPJE::text||':'||P3, ' ' ORDER BY DJBH) AS V"
                                        " FROM BSCARGO WHERE DJLX=96");
// The cast to text keeps the four decimals of the column, which is why the tests expect "500.0000"
// and not "500".
const QString kInvoicesDue = QStringLiteral("SELECT YSFPYE::text AS V FROM KESH WHERE CORPNO=0 AND CUSTNO=1");

// The amount already includes the tax, so the tax is amount x rate / (100 + rate), rounded to four
// places.
TEST(InvoiceTaxAmountTest, TheTaxContainedInTheAmountAtTheKindsRate)
{
    // 100 at 17 percent gives 1700 / 117 = 14.52991, stored as 14.5299. A rate of 0 gives no tax,
    // a negative amount gives a negative tax, and trailing zeros are left off the text.
    const struct {
        const char *amount;
        const char *percent;
        const char *tax;
    } cases[] = {
        {"1170", "17", "170"}, {"100", "17", "14.5299"}, {"1000", "13", "115.0442"},
        {"500", "0", "0"},     {"-117", "17", "-17"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InvoiceTaxAmount(*Decimal::fromString(QString::fromLatin1(c.amount)),
                                   *Decimal::fromString(QString::fromLatin1(c.percent)))
                      .toString(),
                  QString::fromLatin1(c.tax))
            << c.amount << " at " << c.percent;
}

// Receipts R1 (300) and R2 (200) of supplier 1 are posted: 500 of invoices
// are due from the supplier.
class PurchaseInvoicesTest : public SettlementTest
{
protected:
    void SetUp() override
    {
        SettlementTest::SetUp();
        sql(QStringLiteral("DELETE FROM SKFP_ITEM"));
        sql(QStringLiteral("DELETE FROM SKFP_ORDER"));
        // The balances are zeroed before the receipts are posted, since these raise the due
        // balance by 300 and 200; the other way round the 500 would be wiped out.
        sql(QStringLiteral("UPDATE KESH SET YFYE=0, YSFPYE=0 WHERE CORPNO=0 AND CUSTNO=1"));
        postedSource(96, QStringLiteral("R1"), 1, QStringLiteral("300"));
        postedSource(96, QStringLiteral("R2"), 1, QStringLiteral("200"));
    }

    // A new invoice of the kind Kind.
    SettlementWindow *newInvoice(const QString &Kind)
    {
        // The result is null when no window opened, so callers assert on it before they use it.
        SettlementWindow *w = openSettlement(TFRM_JHSPClass());
        if (!w)
            return nullptr;
        press(w, "ToolButton3");
        // A kind that the box does not hold gives index -1, which means no choice, and picking
        // receipts is then refused.
        auto *kind = w->findChild<QComboBox *>(QStringLiteral("METHOD3"));
        kind->setCurrentIndex(kind->findText(Kind));
        return w;
    }

    // Joins the recorded prompts since the last clear, one to a line. The tests append this to a
    // failure to show why a step was refused.
    QString asked() const { return m_prompts->askedTexts().join(u'\n'); }
};

// One invoice goes through its whole life: 500 is picked, 400 is spread, saved and posted, and
// then everything returns to the starting figures.
TEST_F(PurchaseInvoicesTest, AnInvoiceOverTwoReceiptsCarriesItsTaxAndIsTakenBackExactly)
{
    ASSERT_EQ(value(kInvoicesDue), QStringLiteral("500.0000"));
    SettlementWindow *w = newInvoice(QStringLiteral("增值税"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    // Kept because the stored row is looked up by this number after saving.
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    pick(w, {QStringLiteral("R1"), QStringLiteral("R2")});
    EXPECT_EQ(lines(w), QStringLiteral("R1:300:300 R2:200:200")) << qPrintable(lastError());
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("500"));
    // Once receipts are picked the supplier is locked, because the lines belong to that supplier.
    EXPECT_FALSE(w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->isEnabled());

    // The typed total is spread from the first line on, each line taking at most its open amount:
    // 400 gives R1 its 300 and leaves 100 for R2. A total above 500 is refused and the lines keep
    // what they had.
    struct Step {
        const char *typed;
        const char *refusal; // "" accepted
        const char *lines;
    } const steps[] = {
        {"600", "您输入的金额不能大于单据上的金额!", "R1:300:300 R2:200:200"},
        {"500", "", "R1:300:300 R2:200:200"},
        {"0", "", "R1:300:0 R2:200:0"},
        {"400", "", "R1:300:300 R2:200:100"},
    };
    for (const Step &s : steps) {
        // Without this clear the refusal of 600 would still be the last error when 500 is
        // accepted.
        m_prompts->clear();
        command(w, Qt::Key_F5, QString::fromUtf8(s.typed));
        // The refusals are Chinese and need fromUtf8; the line texts are plain ASCII.
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString::fromUtf8(s.refusal)) << s.typed;
        EXPECT_EQ(lines(w), QString::fromLatin1(s.lines)) << s.typed;
    }
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("400"));
    w->findChild<QLineEdit *>(QStringLiteral("FPHM"))->setText(QStringLiteral("FP-0042"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    // 400 / 1.17 x 0.17
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::text||'/'||SE::text||'/'||METHOD3||'/'||FPHM||'/'||JQFS||'/'||"
                                   "CUSTNO AS V FROM SKFP_ORDER WHERE DJLX=110 AND DJBH='")
                    + number + u'\''),
              QStringLiteral("400.0000/58.1197/增值税/FP-0042/0/1"));

    // Posting marks R1, which is covered in full, and leaves R2 open with 100 of 200. The due
    // balance falls by the invoice: 500 - 400 = 100.
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    EXPECT_EQ(value(kSources), QStringLiteral("R1:300.0000:1 R2:100.0000:0"));
    EXPECT_EQ(value(kInvoicesDue), QStringLiteral("100.0000"));

    // Taking the posting back subtracts the 300 and 100 again, so both receipts and the due
    // balance stand as before the invoice.
    press(w, "ToolButton11");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(asked());
    EXPECT_EQ(value(kSources), QStringLiteral("R1:0.0000:0 R2:0.0000:0"));
    EXPECT_EQ(value(kInvoicesDue), QStringLiteral("500.0000"));
}

// The open amount is the user's to lower; the spreading and its limit follow.
TEST_F(PurchaseInvoicesTest, ALoweredOpenAmountLimitsWhatItsLineTakes)
{
    SettlementWindow *w = newInvoice(QStringLiteral("增值税"));
    ASSERT_NE(w, nullptr);
    pick(w, {QStringLiteral("R1"), QStringLiteral("R2")});
    // R1 is lowered from 300 to 100, so the two lines now hold 300 at most. A total of 250 fills
    // R1 with 100 and gives 150 to R2, and 301 is one above the limit.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("WFJE"), QStringLiteral("100"))) << qPrintable(lastError());
    // AMOUNT cannot be typed in the grid; it gets its value when a total is spread.
    EXPECT_FALSE(w->LineFieldEditable(w->Lines().FieldByName(u"AMOUNT").Index()));
    command(w, Qt::Key_F5, QStringLiteral("250"));
    EXPECT_EQ(lines(w), QStringLiteral("R1:100:100 R2:200:150")) << qPrintable(lastError());
    command(w, Qt::Key_F5, QStringLiteral("301"));
    EXPECT_EQ(lastError(), QStringLiteral("您输入的金额不能大于单据上的金额!"));
    // The refused 301 leaves the total at the last accepted amount.
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("250"));
}

// Two invoices share R2: the first takes 50 of its 200 and the second the remaining 150. Taking
// back the second may undo its own share only.
TEST_F(PurchaseInvoicesTest, APartlyInvoicedReceiptIsOfferedAgainWithTheRest)
{
    SettlementWindow *w = newInvoice(QStringLiteral("普通发票"));
    ASSERT_NE(w, nullptr);
    pick(w, {QStringLiteral("R1"), QStringLiteral("R2")});
    command(w, Qt::Key_F5, QStringLiteral("350"));
    ASSERT_EQ(lines(w), QStringLiteral("R1:300:300 R2:200:50")) << qPrintable(lastError());
    press(w, "ToolButton7");
    press(w, "ToolButton10");
    ASSERT_EQ(value(kSources), QStringLiteral("R1:300.0000:1 R2:50.0000:0")) << qPrintable(asked());
    // The ordinary kind carries no tax, so the stored tax is 0 although 350 was invoiced.
    EXPECT_EQ(value(QStringLiteral("SELECT SE::text AS V FROM SKFP_ORDER WHERE DJLX=110")), QStringLiteral("0.0000"));

    // Without a kind nothing is picked.
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    w->findChild<QComboBox *>(QStringLiteral("METHOD3"))->setCurrentIndex(-1);
    m_prompts->clear();
    w->findChild<QPushButton *>(QStringLiteral("QOV_Button1"))->click();
    EXPECT_EQ(lastError(), QStringLiteral("请输入正确的发票信息后，再选择单据!"));

    // The fully invoiced receipt is no longer offered; the other with its rest.
    w->findChild<QComboBox *>(QStringLiteral("METHOD3"))->setCurrentIndex(0);
    QStringList offered;
    // The steps inside the picker are set up before the click that opens it, because the click
    // returns only after the picker has closed: the very next check reads what was offered.
    RunWhenShown(QStringLiteral("TFRM_DJXZ"), [&](QWidget *d) {
        auto *picker = static_cast<TFRM_DJXZ *>(d);
        for (picker->Rows().First(); !picker->Rows().Eof(); picker->Rows().Next())
            offered << picker->Rows().FieldByName(u"DJBH").AsString();
        // The loop left the cursor behind the last row, so it goes back to the first before a row
        // is ticked.
        picker->Rows().First();
        picker->ToggleCurrent();
        picker->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        // If Ok were refused the picker would stay open and hold up the test; rejecting it lets
        // the checks below report the failure.
        if (picker->isVisible())
            picker->reject();
    });
    w->findChild<QPushButton *>(QStringLiteral("QOV_Button1"))->click();
    EXPECT_EQ(offered, QStringList{QStringLiteral("R2")});
    EXPECT_EQ(lines(w), QStringLiteral("R2:150:150")) << qPrintable(lastError());
    press(w, "ToolButton7");
    press(w, "ToolButton10");
    // R2 had 50 and gets 150, which makes its full 200 and sets its mark.
    EXPECT_EQ(value(kSources), QStringLiteral("R1:300.0000:1 R2:200.0000:1")) << qPrintable(asked());
    EXPECT_EQ(value(kInvoicesDue), QStringLiteral("0.0000"));

    // Taking back the later invoice restores the rest on R2.
    press(w, "ToolButton11");
    // R2 goes back to the 50 of the first invoice and not to 0, and the due balance to 500 - 350 =
    // 150.
    EXPECT_EQ(value(kSources), QStringLiteral("R1:300.0000:1 R2:50.0000:0")) << qPrintable(asked());
    EXPECT_EQ(value(kInvoicesDue), QStringLiteral("150.0000"));
}

// Stands in for the purchase return window: remembers what it was asked.
class ReturnModule final : public TCustomQovFormClass
{
public:
    // 97 is the document type of purchase returns, and the module is found under that number.
    int GetModuleId() const override { return 97; }
    bool Execute(const QStringList &Params) const override
    {
        asked = Params;
        return true;
    }
    // Execute is const in the base class, so what it records has to be mutable.
    mutable QStringList asked;
};

// The invoice issued for purchase returns offers the returns not fully
// invoiced, spreads an amount typed as empty as 0, posts what it spreads on
// its returns and opens a return from its line.
TEST_F(PurchaseInvoicesTest, AReturnsInvoiceTakesOpenReturnsAndOpensThemFromItsLines)
{
    postedSource(97, QStringLiteral("J1"), 1, QStringLiteral("120"));
    postedSource(97, QStringLiteral("J2"), 1, QStringLiteral("80"));
    // J2 is set by hand as invoiced in full, 80 of 80, so the picker must leave it out.
    sql(QStringLiteral("UPDATE BSCARGO SET P3=1, SKFPJE=80 WHERE DJLX=97 AND DJBH='J2'"));
    SettlementWindow *w = openSettlement(TFRM_JTKPClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    auto *kind = w->findChild<QComboBox *>(QStringLiteral("METHOD3"));
    kind->setCurrentIndex(kind->findText(QStringLiteral("增值税")));
    QStringList offered;
    RunWhenShown(QStringLiteral("TFRM_DJXZ"), [&offered](QWidget *shown) {
        auto *picker = static_cast<TFRM_DJXZ *>(shown);
        ClientDataSet &rows = picker->Rows();
        for (rows.First(); !rows.Eof(); rows.Next())
            offered << rows.FieldByName(u"DJBH").AsString();
        // Moves the cursor to J1, since the loop above ended past the last row.
        rows.Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("J1")));
        picker->ToggleCurrent();
        picker->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        if (picker->isVisible())
            picker->reject();
    });
    w->findChild<QPushButton *>(QStringLiteral("QOV_Button1"))->click();
    EXPECT_EQ(offered, QStringList{QStringLiteral("J1")});
    EXPECT_EQ(lines(w), QStringLiteral("J1:120:120")) << qPrintable(lastError());
    EXPECT_EQ(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->model()->headerData(0, Qt::Horizontal),
              QStringLiteral("进退单号"));

    command(w, Qt::Key_F5, QString());
    EXPECT_EQ(lines(w), QStringLiteral("J1:120:0")) << qPrintable(lastError());
    command(w, Qt::Key_F5, QStringLiteral("100"));
    EXPECT_EQ(lines(w), QStringLiteral("J1:120:100")) << qPrintable(lastError());
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    // J1 has 100 of 120 invoiced and stays unmarked. J2 keeps its 80 and its mark, as it is not on
    // this invoice.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DJBH||':'||SKFPJE::text||':'||P3, ' ' ORDER BY DJBH) AS V"
                                   " FROM BSCARGO WHERE DJLX=97")),
              QStringLiteral("J1:100.0000:0 J2:80.0000:1"));
    press(w, "ToolButton11");
    EXPECT_EQ(value(QStringLiteral("SELECT SKFPJE::text AS V FROM BSCARGO WHERE DJLX=97 AND DJBH='J1'")),
              QStringLiteral("0.0000"));

    ReturnModule returns;
    // The module lives on the stack and is registered by pointer, so it must leave the registry
    // before the test ends.
    RegisterFormClass(&returns);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    // Emitting the signal stands for a double click on the first line and needs no position on the
    // screen.
    Q_EMIT grid->doubleClicked(grid->model()->index(0, 0));
    UnregisterFormClass(&returns);
    EXPECT_EQ(returns.asked, (QStringList{QStringLiteral("CORPNO=0"), QStringLiteral("DJBH=J1")}));
}

} // namespace
