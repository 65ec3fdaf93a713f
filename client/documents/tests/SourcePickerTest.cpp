/*
 * Exercises the dialog for choosing source documents, its filters, search, row choice and footers,
 * against rows stored in the database. Each test schedules a step with inPicker or RunWhenShown
 * and then calls a Select function, which shows the picker; the step reads or operates it and
 * leaves it by a button. What was chosen comes back in a TIDList, while refusals arrive as an
 * exception or as a recorded prompt. The orders and receipts are stored once for the whole suite,
 * so tests that need other rows use a document type of their own.
 */
#include "client/core/SessionValues.h"
#include "client/documents/MoneyCellDelegate.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/documents/TFRM_DJXZ.h"
#include "client/widgets/tests/WindowSteps.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace quendix;
using namespace quendix::test;
using Kind = ScriptedPromptService::Kind;

namespace {

class SourcePickerTest : public DocumentTest
{
protected:
    // Hides the base class's function of the same name, so that one has to be called explicitly,
    // and first. The function also runs again for the suite derived from this class, which is why
    // columns are added only if absent and the tables are emptied before the inserts.
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        // The flags and settled amounts the pickers test, where the tables
        // do not carry them yet.
        for (const char *column : {"P1 integer NOT NULL DEFAULT 0", "MEMO text", "QUANTITY numeric(18,4) DEFAULT 0",
                                   "SUBTOTAL numeric(18,4) DEFAULT 0"})
            sql(QStringLiteral("ALTER TABLE ORDERS ADD COLUMN IF NOT EXISTS ") + QString::fromLatin1(column));
        sql(QStringLiteral("ALTER TABLE ORDERITM ADD COLUMN IF NOT EXISTS CRKSL numeric(18,4) DEFAULT 0"));
        for (const char *column : {"P2 integer NOT NULL DEFAULT 0", "P3 integer NOT NULL DEFAULT 0", "MEMO text",
                                   "QUANTITY numeric(18,4) DEFAULT 0", "SUBTOTAL numeric(18,4) DEFAULT 0",
                                   "SFKJE numeric(18,4) NOT NULL DEFAULT 0", "SKFPJE numeric(18,4) NOT NULL DEFAULT 0"})
            sql(QStringLiteral("ALTER TABLE BSCARGO ADD COLUMN IF NOT EXISTS ") + QString::fromLatin1(column));
        for (const char *column :
             {"ITEMNO integer", "SPMC text", "PRICE numeric(18,4) DEFAULT 0", "AMOUNT numeric(18,4) DEFAULT 0"})
            sql(QStringLiteral("ALTER TABLE BSCITEMS ADD COLUMN IF NOT EXISTS ") + QString::fromLatin1(column));
        sql(QStringLiteral("DELETE FROM ORDERS"));
        sql(QStringLiteral("DELETE FROM ORDERITM"));
        sql(QStringLiteral("DELETE FROM BSCARGO"));
        // Orders: open, completed, not audited, of another partner, of another company.
        sql(QStringLiteral("INSERT INTO ORDERS (CORPNO, DJLX, DJBH, STATE, P1, CUSTNO, QUANTITY) VALUES"
                           " (0,89,'O1',1,0,1,10), (0,89,'O2',1,1,1,10), (0,89,'O3',0,0,1,10), (0,89,'O4',1,0,2,10),"
                           " (3,89,'O5',1,0,1,10), (0,92,'O6',1,0,1,10)"));
        // The two lines have 4 and 1 in CRKSL, and the order picker shows their sum, 5, as DHSL.
        sql(QStringLiteral("INSERT INTO ORDERITM (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, CRKSL) VALUES"
                           " (0,89,'O1',1,'A001',10,4), (0,89,'O1',2,'B002',5,1)"));
        // Receipts: unpaid, paid, invoiced, not audited, of partner 2.
        sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, P2, P3, SUBTOTAL) VALUES"
                           " (0,96,'R1',1,1,0,0,100), (0,96,'R2',1,1,1,0,100), (0,96,'R3',1,1,0,1,100),"
                           " (0,96,'R4',0,1,0,0,100), (0,96,'R5',1,2,0,0,100)"));
    }

    // Runs Step in the picker once it shows, then leaves it by Button.
    void inPicker(std::function<void(TFRM_DJXZ *)> Step, const char *Button)
    {
        // Only schedules the step, so it must be called before the Select function that opens the
        // picker. Step itself is copied, but what it captured by reference has to live until the
        // picker is closed.
        RunWhenShown(QStringLiteral("TFRM_DJXZ"), [=](QWidget *w) {
            auto *picker = static_cast<TFRM_DJXZ *>(w);
            Step(picker);
            picker->findChild<QPushButton *>(QString::fromLatin1(Button))->click();
            // A refused confirmation leaves the picker open; rejecting it lets the Select function
            // return, with false as its answer.
            if (picker->isVisible())
                picker->reject();
        });
    }

    // Leaves the cursor behind the last row, so a step has to call Locate before it toggles
    // anything.
    static QStringList numbers(ClientDataSet &rows)
    {
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(u"DJBH").AsString();
        return out;
    }
};

TEST_F(SourcePickerTest, TheOpenOrderPickerOffersOnlyOpenAuditedOrdersAndKeepsOne)
{
    QStringList shown;
    inPicker(
        [&](TFRM_DJXZ *p) {
            shown = numbers(p->Rows());
            p->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("O1")));
            p->ToggleCurrent();
            p->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("O4")));
            // One order at a time: the second replaces the first.
            p->ToggleCurrent();
            p->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("O1")));
            p->ToggleCurrent();
            // The third toggle of O1 in a row: the first took it in place of O4, this one drops it
            // and the next takes it again, so O1 is what the picker returns.
            p->ToggleCurrent();
            p->ToggleCurrent();
            EXPECT_EQ(p->Rows().FieldByName(u"DHSL").AsString(), QStringLiteral("5"));
        },
        "btOk");
    TIDList list;
    // A partner of -1 means no restriction: O1 belongs to partner 1 and O4 to partner 2. O2 is
    // completed, O3 not audited, O5 of company 3 and O6 of type 92, so none of them is offered.
    EXPECT_TRUE(SelectOpenOrder(list, -1, 89, 0));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("O1"), QStringLiteral("O4")}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DJBH, QStringLiteral("O1"));
    EXPECT_EQ(list[0].CUSTNO, 1);

    // Restricted to a partner; leaving by 退出 answers false.
    inPicker([&](TFRM_DJXZ *p) { shown = numbers(p->Rows()); }, "btCancel");
    TIDList none;
    EXPECT_FALSE(SelectOpenOrder(none, 2, 89, 0));
    EXPECT_EQ(shown, QStringList{QStringLiteral("O4")});
}

// The same receipts are run through both pickers. P2 keeps R2 out of the payment picker and P3
// keeps R3 out of the invoice picker, while R4 is in neither because it is not audited.
TEST_F(SourcePickerTest, ThePaymentAndInvoicePickersOfferOnlyWhatIsOpenForOnePartner)
{
    struct Case {
        bool invoices;
        QStringList offered;
    };
    const Case cases[] = {
        {false, {QStringLiteral("R1"), QStringLiteral("R3"), QStringLiteral("R5")}},
        {true, {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R5")}},
    };
    for (const Case &c : cases) {
        QStringList shown;
        QString refusal;
        inPicker(
            [&](TFRM_DJXZ *p) {
                shown = numbers(p->Rows());
                p->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("R1")));
                p->ToggleCurrent();
                // The second document offered, R3 or R2, belongs to partner 1 like R1, so both can
                // be chosen together.
                p->Rows().Locate(QStringLiteral("DJBH"), Variant(c.offered[1]));
                p->ToggleCurrent();
                p->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("R5")));
                // R5 belongs to partner 2. The exception is caught inside the step, since it must
                // not travel through Qt's event handling; the two documents chosen before it stay
                // chosen, as the size of the list shows.
                try {
                    p->ToggleCurrent();
                } catch (const Exception &e) {
                    refusal = e.message();
                }
            },
            "btOk");
        TIDList list;
        EXPECT_TRUE(c.invoices ? SelectUninvoicedDocument(list, -1, 96) : SelectUnpaidDocument(list, -1, 96));
        EXPECT_EQ(shown, c.offered);
        EXPECT_EQ(refusal, QStringLiteral("不能选择不同的单位！"));
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].DJBH, c.offered[1]);
    }

    // Searching keeps the chosen documents; "%" is no condition at all.
    TIDList list;
    QStringList afterSearch;
    inPicker(
        [&](TFRM_DJXZ *p) {
            p->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("R3")));
            p->ToggleCurrent();
            p->findChild<TQOV_ComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(0);
            // The quotes are part of the text looked for, so this search finds nothing. The
            // expected list therefore holds just the three receipts of the "%" search, which
            // applies no condition even with the exact box checked. R3 stays chosen although the
            // first search does not list it.
            p->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("R1' OR 'x'='x"));
            p->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(true);
            p->Search();
            afterSearch = numbers(p->Rows());
            p->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("%"));
            p->Search();
            afterSearch << numbers(p->Rows());
        },
        "btOk");
    EXPECT_TRUE(SelectUnpaidDocument(list, -1, 96));
    EXPECT_EQ(afterSearch, (QStringList{QStringLiteral("R1"), QStringLiteral("R3"), QStringLiteral("R5")}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DJBH, QStringLiteral("R3"));
}

TEST_F(SourcePickerTest, TheSearchComparesEachColumnAsTheUserMeansIt)
{
    // Type 97 is used by this test alone in the suite, so the receipts of type 96 stay as they
    // are.
    sql(QStringLiteral("DELETE FROM BSCARGO WHERE DJLX=97"));
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, SUBTOTAL, ORDERDATE) VALUES"
                       " (0,97,'A_1',1,3,50,'2026-03-05 10:00'), (0,97,'AB1',1,3,500,'2026-03-15'),"
                       " (0,97,'50%',1,4,12.5,'2026-04-05'), (0,97,'500',1,4,0,'2026-04-06'),"
                       " (0,97,'A\\1',1,5,0,'2026-05-01'), (0,97,'A1',1,5,0,'2026-05-02')"));
    // The columns offered: 0 DJBH, 1 ORDERDATE, 2 CUSTNO, 3 QUANTITY, 4 SUBTOTAL.
    const struct {
        int column;
        const char *text;
        bool exact;
        QStringList found;
        const char *error;
    } cases[] = {
        {0, "A_1", false, {QStringLiteral("A_1")}, ""},
        {0, "A\\1", false, {QStringLiteral("A\\1")}, ""},
        {0, " A_1", false, {QStringLiteral("A_1")}, ""},
        {0, "'", false, {}, ""},
        // The user's own "%" is a wildcard, unless the match is exact.
        {0, "50%", false, {QStringLiteral("50%"), QStringLiteral("500")}, ""},
        {0, "50%", true, {QStringLiteral("50%")}, ""},
        {2, "3", false, {QStringLiteral("A_1"), QStringLiteral("AB1")}, ""},
        {4, "12.5", false, {QStringLiteral("50%")}, ""},
        {1, "2026-03-05", false, {QStringLiteral("A_1")}, ""},
        {1, "2026-03%", false, {QStringLiteral("A_1"), QStringLiteral("AB1")}, ""},
        {2, "x", false, {}, "查询内容“x”不是数字"},
        {4, "1.2.3", false, {}, "查询内容“1.2.3”不是数字"},
    };
    for (const auto &c : cases) {
        QStringList found;
        // Without this an error of an earlier case would still be the last one recorded, and the
        // cases expecting "" would fail.
        m_prompts->clear();
        inPicker(
            [&](TFRM_DJXZ *p) {
                p->findChild<TQOV_ComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(c.column);
                p->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QString::fromUtf8(c.text));
                p->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(c.exact);
                p->findChild<QPushButton *>(QStringLiteral("btSearch"))->click();
                // After a refused search the list is not read; found stays empty, which is what
                // those cases expect.
                if (!*c.error)
                    found = numbers(p->Rows());
            },
            "btCancel");
        TIDList list;
        // The answer is of no interest, because the picker is left by btCancel each time.
        SelectUnpaidDocument(list, -1, 97);
        QStringList wanted = c.found;
        wanted.sort(); // the database's collation orders "_" and "%" its own way
        found.sort();
        EXPECT_EQ(found, wanted) << c.text;
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.error)) << c.text;
    }
}

// The captions of the shown columns as they stand left to right.
QStringList shownCaptions(QTableView *Grid)
{
    QStringList out;
    const QHeaderView *header = Grid->horizontalHeader();
    for (int place = 0; place < header->count(); ++place) {
        // Goes from the place on screen to the column of the model, because the two differ once
        // columns have been moved.
        const int column = header->logicalIndex(place);
        if (!header->isSectionHidden(column))
            out << Grid->model()->headerData(column, Qt::Horizontal).toString();
    }
    return out;
}

// Uses a real mouse click instead of ToggleCurrent, so it covers the way from the grid's row to
// the chosen document.
TEST_F(SourcePickerTest, ARowClickedOnceIsChosenAndTheColumnsShowTheirCaptions)
{
    QStringList captions;
    inPicker(
        [&](TFRM_DJXZ *p) {
            auto *grid = p->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
            QAbstractItemModel *m = grid->model();
            captions = shownCaptions(grid);
            int number = 0;
            // Finds the number column by its title; if there is none the loop ends at columnCount
            // instead of running on.
            while (number < m->columnCount()
                   && m->headerData(number, Qt::Horizontal).toString() != QStringLiteral("单据编号"))
                ++number;
            for (int r = 0; r < m->rowCount(); ++r)
                if (m->index(r, number).data().toString() == u"R3")
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                      grid->visualRect(m->index(r, number)).center());
        },
        "btOk");
    TIDList list;
    EXPECT_TRUE(SelectUnpaidDocument(list, -1, 96)) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DJBH, QStringLiteral("R3"));
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("单据编号"), QStringLiteral("制单日期"), QStringLiteral("往来单位"),
                           QStringLiteral("开单数量"), QStringLiteral("开单金额"), QStringLiteral("收付款金额")}));
}

// Partner 99 has no receipts, so the list is empty and there is no current row that 确认 could take.
// The picker stays open, inPicker rejects it and the answer is false.
TEST_F(SourcePickerTest, ConfirmingWithNothingChosenIsRefused)
{
    inPicker([](TFRM_DJXZ *) {}, "btOk");
    TIDList list;
    EXPECT_FALSE(SelectUnpaidDocument(list, 99, 96));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("请选择一张单据!"));
}

// The first listed document is the current one, so 确认 takes a single
// one without a click; a partner typed into the search box with Enter
// takes the one document it finds, and with several it only lists them.
TEST_F(SourcePickerTest, TheFirstRowIsCurrentAndASearchFindingOneDocumentTakesIt)
{
    // Nothing is toggled in this step. Partner 2 has one open order, and being the current row is
    // enough for O4 to be returned.
    inPicker([](TFRM_DJXZ *) {}, "btOk");
    TIDList list;
    EXPECT_TRUE(SelectOpenOrder(list, 2, 89, 0)) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DJBH, QStringLiteral("O4"));

    // inPicker does not fit here, as it would press a button after the step, while Enter alone may
    // already close the picker. StillShown is a reference, so the caller's variable must outlive
    // the picker.
    const auto typePartner = [](const QString &Partner, bool &StillShown) {
        RunWhenShown(QStringLiteral("TFRM_DJXZ"), [Partner, &StillShown](QWidget *w) {
            EXPECT_EQ(w->findChild<TQOV_ComboBox *>(QStringLiteral("ComboBox1"))->currentText(),
                      QStringLiteral("a.CUSTNO"));
            auto *search = w->findChild<QLineEdit *>(QStringLiteral("Edit1"));
            search->clear();
            QTest::keyClicks(search, Partner);
            QTest::keyClick(search, Qt::Key_Return);
            // Read right after Enter: false means that the search found a single document and took
            // it.
            StillShown = w->isVisible();
            if (StillShown)
                static_cast<QDialog *>(w)->reject();
        });
    };
    bool shown = false;
    typePartner(QStringLiteral("2"), shown);
    TIDList typed;
    EXPECT_TRUE(SelectOpenOrder(typed, -1, 89, 0)) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_FALSE(shown);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].DJBH, QStringLiteral("O4"));

    // A search that finds both open orders lists them and takes none.
    typePartner(QStringLiteral("%"), shown);
    TIDList several;
    EXPECT_FALSE(SelectOpenOrder(several, -1, 89, 0));
    EXPECT_TRUE(shown);
}

} // namespace

namespace {

// The grid column titled Title, -1 when none.
int columnTitled(QTableView *Grid, const QString &Title)
{
    for (int c = 0; c < Grid->model()->columnCount(); ++c)
        if (Grid->model()->headerData(c, Qt::Horizontal).toString() == Title)
            return c;
    return -1;
}

QString cellText(QTableView *Grid, int Row, const QString &Title)
{
    // Reads the text as displayed, so number formats are part of what a test compares: 1234.5
    // comes back as ￥1,234.50.
    return Grid->model()->index(Row, columnTitled(Grid, Title)).data().toString();
}

// The documents and lines of type 105, which no other test uses.
class PickerFooterTest : public SourcePickerTest
{
protected:
    // Runs before each test, so the rows of type 105 are deleted and stored again. The formats are
    // set before a picker opens; quantities follow the second and the amount cells the third, with
    // the currency sign.
    void SetUp() override
    {
        SourcePickerTest::SetUp();
        UpdateSession([](SessionValues &s) {
            s.SetDisplayFormats(QStringLiteral("#,##0.00"), QStringLiteral("#,##0.##"), QStringLiteral("￥#,##0.00"));
        });
        sql(QStringLiteral("DELETE FROM BSCARGO WHERE DJLX=105"));
        sql(QStringLiteral("DELETE FROM BSCITEMS WHERE DJLX=105"));
        sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, QUANTITY, SUBTOTAL, SFKJE) VALUES"
                           " (0,105,'T1',1,1,1500,1234.5,100), (0,105,'T2',1,1,2.5,10,0), (0,105,'T3',1,1,7,0.5,0)"));
        sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, SPMC, QUANTITY, PRICE, AMOUNT) VALUES"
                           " (0,105,'T1',1,'A001','T恤',1000,1.2,1200), (0,105,'T1',2,'B002','长裤',500,0.069,34.5)"));
    }
};

} // namespace

// The footer sums what the list shows, in the company's formats; a title
// click sorts; "位置：" follows the row the user moves to; the line viewer
// sums its lines the same way.
TEST_F(PickerFooterTest, TheFooterSumsTheListedDocumentsAndTheLineViewerItsLines)
{
    // Both lists are filled in the order of the expected values at the end, so a new check inside
    // the step needs its value at the same place there.
    QStringList seen;
    QStringList viewer;
    inPicker(
        [&](TFRM_DJXZ *p) {
            auto *grid = p->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
            auto *position = p->findChild<QLabel *>(QStringLiteral("Position"));
            // Quantities add up to 1500 + 2.5 + 7 = 1,509.5 and amounts to 1234.5 + 10 + 0.5 =
            // 1245. The amount sum is plain text without the currency format, unlike the cell of
            // the same column.
            seen << p->FooterText(QStringLiteral("DJBH")) << p->FooterText(QStringLiteral("QUANTITY"))
                 << p->FooterText(QStringLiteral("SUBTOTAL")) << p->FooterText(QStringLiteral("SFKJE"))
                 << cellText(grid, 0, QStringLiteral("开单数量")) << cellText(grid, 0, QStringLiteral("开单金额"));
            // The amounts' digit cells all fit in their columns.
            for (const char *amount : {"开单金额", "收付款金额"}) {
                const int width = grid->columnWidth(columnTitled(grid, QString::fromUtf8(amount)));
                EXPECT_GE(MoneySlots(QRect(0, 0, width, 20), grid->font()).size(), size_t(MoneyMinimumSlots))
                    << amount << " " << width;
            }
            // Sorted by quantity: 2.5, 7, 1500.
            QTest::mouseClick(
                grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                QPoint(grid->horizontalHeader()->sectionViewportPosition(columnTitled(grid, QStringLiteral("开单数量")))
                           + 5,
                       5));
            seen << cellText(grid, 0, QStringLiteral("单据编号")) + u','
                    + cellText(grid, 2, QStringLiteral("单据编号"));
            // Row index 2 is the third row, and the label counts from 1, so "3" is expected.
            grid->setCurrentIndex(grid->model()->index(2, 0));
            seen << position->text();
            // A search narrows the sums to what it finds.
            p->findChild<TQOV_ComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(0);
            p->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("T1"));
            p->Search();
            seen << p->FooterText(QStringLiteral("QUANTITY")) << p->FooterText(QStringLiteral("SUBTOTAL"));
            // Scheduled before btDetails is clicked, because that click opens the viewer. After
            // the search T1 is the one document listed, so the viewer shows its two lines.
            RunWhenShown(QStringLiteral("TFRM_DJCX_ITEM"), [&](QWidget *w) {
                auto *v = static_cast<TFRM_DJCX_ITEM *>(w);
                auto *lines = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
                // The lines add up to 1000 + 500 = 1,500 pieces and 1200 + 34.5 = 1234.5. The
                // price 0.069 is displayed rounded to 0.07, and the record count is 2.
                viewer << v->FooterText(QStringLiteral("ID")) << v->FooterText(QStringLiteral("QUANTITY"))
                       << v->FooterText(QStringLiteral("AMOUNT")) << cellText(lines, 1, QStringLiteral("单价"))
                       << w->findChild<QLabel *>(QStringLiteral("RecordCount"))->text();
                lines->setCurrentIndex(lines->model()->index(1, 0));
                viewer << w->findChild<QLabel *>(QStringLiteral("Position"))->text();
                viewer << shownCaptions(lines).join(u',');
                w->close();
            });
            p->findChild<QPushButton *>(QStringLiteral("btDetails"))->click();
        },
        "btCancel");
    TIDList list;
    // Left by btCancel, so only what the steps collected is checked.
    SelectUnpaidDocument(list, -1, 105);
    EXPECT_EQ(
        seen,
        (QStringList{QStringLiteral("合计"), QStringLiteral("1,509.5"), QStringLiteral("1245"), QStringLiteral("100"),
                     QStringLiteral("1,500"), QStringLiteral("￥1,234.50"), QStringLiteral("T2,T1"),
                     QStringLiteral("3"), QStringLiteral("1,500"), QStringLiteral("1234.5")}))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(
        viewer,
        (QStringList{QStringLiteral("合计"), QStringLiteral("1,500"), QStringLiteral("1234.5"), QStringLiteral("0.07"),
                     QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("商品编号,商品名称,数量,单价,金额")}));
}
