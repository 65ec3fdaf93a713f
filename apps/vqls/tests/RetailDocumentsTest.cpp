/*
 * Takes goods through a supplier receipt and a store transfer and checks the stock on the server
 * after each posting. The starting data is written by SQL; from there on the test works through
 * the windows' own controls, found by object name, opening them from the menu, scanning, typing
 * and clicking. The transfer moves goods that only the receipt has brought in, so the order of the
 * two is fixed.
 */
#include "apps/vqls/tests/RetailClientFixture.h"
#include "client/documents/DocumentWindow.h"
#include "client/shell/TMAINFORM.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Field.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using namespace quendix::test;

namespace {

// Supplier 801, stores 801 and 802 of company 0 for user 1, the goods R101
// (purchase price 80, wholesale 120, retail 199) and R102, no stock of them.
class RetailDocuments : public RetailClientTest
{
protected:
    // Deletes before it inserts, so that rows left by an earlier test neither collide nor add to
    // the sums. All documents of types 96 and 105 go, which lets the test later read its receipt
    // by type alone.
    void SetUp() override
    {
        RetailClientTest::SetUp();
        for (const char *table : {"BSCITEMS", "BSCARGO"})
            sql(QStringLiteral("DELETE FROM %1 WHERE DJLX=96").arg(QString::fromLatin1(table)));
        for (const char *table : {"YKD_ITEM", "YKD_ORDER"})
            sql(QStringLiteral("DELETE FROM %1 WHERE DJLX=105").arg(QString::fromLatin1(table)));
        sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE ID IN ('R101','R102')"));
        sql(QStringLiteral("DELETE FROM CURRENTS WHERE ID IN ('R101','R102')"));
        // Company 0 may exist already and is not this test's own, so it is added only when missing
        // and never deleted.
        sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION) SELECT 0, '总公司'"
                           " WHERE NOT EXISTS (SELECT 1 FROM CORP WHERE CORPNO=0)"));
        sql(QStringLiteral("UPDATE CORP SET FKC=0 WHERE CORPNO=0"));
        sql(QStringLiteral("DELETE FROM ALLSTORE WHERE STORENO IN (801,802)"));
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (0,801,'总仓',1,-1), (0,802,'门店',1,-1)"));
        sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=1"));
        sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (1,801,0), (1,802,0)"));
        sql(QStringLiteral("DELETE FROM CARGO WHERE ID IN ('R101','R102')"));
        sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) VALUES"
                           " ('R101','衬衫','件',1,0), ('R102','短裤','条',1,0)"));
        sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID IN ('R101','R102')"));
        // The three prices of an item differ, so the 80 checked on the line can only be the
        // purchase price.
        sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES"
                           " (0,'R101',80,120,199), (0,'R102',30,45,69)"));
        sql(QStringLiteral("DELETE FROM KESH WHERE CUSTNO=801"));
        sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE) VALUES"
                           " (0,801,'门店供应商','MDGY',1,0)"));
    }

    // The window the menu item of Tag opens in the main window.
    DocumentWindow *openFromMenu(int Tag)
    {
        m_main->FindMenuItemByTag(Tag)->trigger();
        // Matched by tag, because earlier windows stay open: the receipt is still there when the
        // transfer is looked for. With nullptr the caller reports the messages asked.
        for (QMdiSubWindow *sub : m_main->findChild<QMdiArea *>()->subWindowList())
            if (auto *w = qobject_cast<DocumentWindow *>(sub->widget()); w && w->Tag() == Tag)
                return w;
        return nullptr;
    }

    static void click(DocumentWindow *w, const char *Button)
    {
        w->findChild<QToolButton *>(QString::fromLatin1(Button))->click();
    }
    static void choose(DocumentWindow *w, const char *Combo, const QString &Text)
    {
        auto *c = w->findChild<QComboBox *>(QString::fromLatin1(Combo));
        // An unknown text gives index -1, which leaves the box without a selection instead of
        // failing here.
        c->setCurrentIndex(c->findText(Text));
    }
    // Types Codes into the scan box, Enter after each.
    static void scanCode(DocumentWindow *w, const QString &Code)
    {
        auto *box = w->findChild<QLineEdit *>(QStringLiteral("INPUT_BM"));
        box->setText(Code);
        // Setting the text alone does not count as a scan; the Return key is what hands the code
        // to the window.
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Types Text into the line cell under Title.
    static bool type(DocumentWindow *w, int Row, const QString &Title, const QString &Text)
    {
        QAbstractItemModel *lines = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->model();
        // Columns are found by their heading, so their order in the grid does not matter. If none
        // matches, column ends at columnCount, outside the grid.
        int column = 0;
        while (column < lines->columnCount() && lines->headerData(column, Qt::Horizontal).toString() != Title)
            ++column;
        return lines->setData(lines->index(Row, column), Text, Qt::EditRole);
    }

    // One text for all stock of the two goods, as store/HW/goods:quantity:amount, sorted and
    // without empty rows. 10 pieces worth 800 in store 801 read "801/-1/R101:10:800". trim_scale
    // drops trailing zeros, and COALESCE turns the null of no rows into an empty string.
    static QString stock()
    {
        return value(QStringLiteral("SELECT COALESCE(string_agg(STORENO||'/'||HW||'/'||ID||':'||trim_scale(QUANTITY)"
                                    "||':'||trim_scale(AMOUNT), ' ' ORDER BY STORENO,HW,ID),'') AS V FROM CURRENTS"
                                    " WHERE CORPNO=0 AND ID IN ('R101','R102') AND (QUANTITY<>0 OR AMOUNT<>0)"));
    }
};

// A shop receives goods from its supplier and moves part of them to its
// other store, all from the retail client's own windows.
TEST_F(RetailDocuments, AReceiptIsPostedAndPartOfItMovedToTheOtherStore)
{
    openMainWindow();
    DocumentWindow *receipt = openFromMenu(96);
    ASSERT_NE(receipt, nullptr) << qPrintable(asked());
    // ToolButton3 starts a document and must come before any input; ToolButton7 then ends the
    // editing, and ToolButton10 posts, seen by STATE 1.
    click(receipt, "ToolButton3");
    ASSERT_TRUE(receipt->Editing()) << qPrintable(asked());
    choose(receipt, "STORENO", QStringLiteral("801"));
    receipt->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("801"));
    // The line starts with R102 on purpose, so that R101 and its price can only come from the
    // picker.
    scanCode(receipt, QStringLiteral("R102"));
    ASSERT_EQ(receipt->Lines().RecordCount(), 1) << qPrintable(asked());

    // A code prefix opens the goods picker, which in the retail client shows
    // no wholesale price; the line takes the chosen goods at its purchase price.
    QStringList titles;
    // Set up before the typing, because the picker comes up while the cell is being written and
    // has to be answered there.
    RunWhenShown(QStringLiteral("TSELECT_ID_FRM"), [&](QWidget *picker) {
        auto *goods = picker->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        for (int c = 0; c < goods->model()->columnCount(); ++c)
            if (!goods->isColumnHidden(c))
                titles << goods->model()->headerData(c, Qt::Horizontal).toString();
        // "R1" fits both goods; the first row is expected to be R101.
        goods->setCurrentIndex(goods->model()->index(0, 0));
        QTest::keyClick(goods, Qt::Key_Return);
    });
    ASSERT_TRUE(type(receipt, 0, QStringLiteral("款号"), QStringLiteral("R1"))) << qPrintable(asked());
    // Also proves that headings were collected at all; on an empty list the next check would pass
    // for nothing.
    EXPECT_TRUE(titles.contains(QStringLiteral("零售单价"))) << qPrintable(titles.join(u' '));
    EXPECT_FALSE(titles.contains(QStringLiteral("批发单价"))) << qPrintable(titles.join(u' '));
    EXPECT_EQ(receipt->Lines().FieldByName(u"ID").AsString(), QStringLiteral("R101"));
    EXPECT_EQ(receipt->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("80"));
    ASSERT_TRUE(type(receipt, 0, QStringLiteral("数量"), QStringLiteral("10"))) << qPrintable(asked());
    click(receipt, "ToolButton7");
    ASSERT_FALSE(receipt->Editing()) << qPrintable(asked());
    click(receipt, "ToolButton10");
    ASSERT_EQ(receipt->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT STORENO||'/'||CUSTNO||'/'||trim_scale(SUBTOTAL)||'/'||STATE AS V"
                                   " FROM BSCARGO WHERE DJLX=96")),
              QStringLiteral("801/801/800/1"));
    // 10 pieces at 80 make 800. R102 is absent because its line was overwritten before the
    // posting.
    EXPECT_EQ(stock(), QStringLiteral("801/-1/R101:10:800"));

    DocumentWindow *transfer = openFromMenu(105);
    ASSERT_NE(transfer, nullptr) << qPrintable(asked());
    click(transfer, "ToolButton3");
    ASSERT_TRUE(transfer->Editing()) << qPrintable(asked());
    choose(transfer, "STORENO", QStringLiteral("801"));
    choose(transfer, "STORENO2", QStringLiteral("802"));
    scanCode(transfer, QStringLiteral("R101"));
    ASSERT_EQ(transfer->Lines().RecordCount(), 1) << qPrintable(asked());
    ASSERT_TRUE(type(transfer, 0, QStringLiteral("数量"), QStringLiteral("4"))) << qPrintable(asked());
    click(transfer, "ToolButton7");
    ASSERT_FALSE(transfer->Editing()) << qPrintable(asked());
    click(transfer, "ToolButton10");
    ASSERT_EQ(transfer->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    // 4 of the 10 pieces move at 80 each, so 320 goes to store 802 and 800 - 320 = 480 stays with
    // 6 pieces in 801. Quantity and amount over both stores are unchanged.
    EXPECT_EQ(stock(), QStringLiteral("801/-1/R101:6:480 802/-1/R101:4:320"));
}

} // namespace
