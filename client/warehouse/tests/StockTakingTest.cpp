/*
 * Exercises stock-taking, its count sheets and goods requests against a real database, partly by
 * posting rows directly and partly by driving the windows. The fixture rebuilds a small known
 * stock before each test; the tests then insert or key in documents, post them through DJEXEC or
 * the audit button, and compare stock, lines and journal as text. Document type 123 is the
 * stock-taking, 172 a count sheet tied to it by LINK_DJBH. Kind 0 counts a whole store from its
 * sheets, kind 1 takes the counts typed on its own lines. A dialog's handler has to be registered
 * before the click or call that opens the dialog.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/warehouse/GoodsRequest.h"
#include "client/warehouse/StockTaking.h"
#include "client/warehouse/WarehouseDocuments.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <utility>

using namespace quendix;
using namespace quendix::test;

namespace {

// Store 34 of company 0 with its location 35. Opening stock: A001 10 pieces
// worth 100 at the default location and 4 worth 48 at 35; B002 6 pieces
// worth 30 at the default location.
class StockTakingTest : public DocumentTest
{
protected:
    // The stores are written once for the whole suite; no test here writes ALLSTORE itself, so
    // they need no rebuilding between tests.
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        // Rows left by an earlier run go first, so that the insert neither fails on them nor
        // doubles the stores.
        Sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=0 AND STORENO IN (34,35,36,37)"));
        // UP_NO puts 35 and 36 under store 34 as its locations, while 37 is a store of its own and
        // serves as the far end of a transfer. Location 36 gets no opening stock, so a count there
        // meets an empty place.
        Sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (0,34,'盘点仓',1,-1), (0,35,'一号架',2,34), (0,36,'二号架',2,34), (0,37,'门店仓',1,-1)"));
    }

    // Each test gets the same opening stock, whatever the one before it posted. Only company 0 is
    // cleared here, and not the request tables: tests that write rows elsewhere have to clear them
    // on their own.
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Each line table comes before its header table, so no line is left without a header on
        // the way.
        for (const char *table : {"PDD_ITEM", "PDD_ORDER", "BSCITEMS", "BSCARGO", "YKD_ITEM", "YKD_ORDER"})
            sql(QStringLiteral("DELETE FROM %1 WHERE CORPNO=0").arg(QLatin1String(table)));
        // Journal and stock are cleared as a pair. A store can be rebuilt from its journal, so old
        // journal rows would bring old stock back.
        sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE STOCK_CORPNO=0"));
        sql(QStringLiteral("DELETE FROM CURRENTS WHERE CORPNO=0"));
        // The opening goes through the stock routine instead of straight into CURRENTS, so that
        // the journal knows it too and a rebuild finds it again. After 'OPEN' come line number,
        // stock company, store, location, goods, pieces and value.
        for (const char *opening :
             {"1, 0, 34, -1, 'A001', 10, 100", "2, 0, 34, 35, 'A001', 4, 48", "3, 0, 34, -1, 'B002', 6, 30"})
            sql(QStringLiteral("SELECT user_stock_move(0, 0, 'OPEN', %1)").arg(QLatin1String(opening)));
    }

    // The stock of store 34, one place a line.
    static QString stock()
    {
        // A place with 7 pieces worth 70 reads "A001@-1 7|70". Places with neither pieces nor
        // value are left out, so an emptied place and one without a row look alike. The cast to
        // float8 drops trailing zeros, which keeps the expected texts short.
        return value(QStringLiteral("SELECT string_agg(ID || '@' || HW || ' ' || QUANTITY::float8 || '|' ||"
                                    " AMOUNT::float8, ', ' ORDER BY ID, HW) AS V FROM CURRENTS"
                                    " WHERE CORPNO=0 AND STORENO=34 AND (QUANTITY<>0 OR AMOUNT<>0)"));
    }
    // One line reads goods@location, then book quantity, count, difference and the difference's
    // value: "A001@-1 8/7/-1/-10". Joining NULL to a text gives NULL and string_agg skips it, so a
    // line with an unset figure is missing from the result altogether.
    static QString lines(const QString &Djbh)
    {
        return value(QStringLiteral("SELECT string_agg(ID || '@' || HW || ' ' || QUANTITY::float8 || '/' ||"
                                    " SHOW_QUANTITY::float8 || '/' || YK_QUANTITY::float8 || '/' ||"
                                    " YK_AMOUNT::float8, ', ' ORDER BY ITEMNO) AS V FROM PDD_ITEM"
                                    " WHERE CORPNO=0 AND DJLX=123 AND DJBH='%1'")
                         .arg(Djbh));
    }
    // Posts (1) or takes back (-1); the refusal, empty when done.
    static QString post(int Djlx, const QString &Djbh, int Direction = 1)
    {
        // Turning the exception into text lets one comparison check either outcome: success equals
        // an empty QString, and an unexpected refusal prints its own message in the failure. Other
        // exception types are not caught here.
        try {
            DJEXEC(0, Djlx, Djbh, Direction);
            return QString();
        } catch (const Exception &e) {
            return e.message();
        }
    }
    // A stock-taking of store 34 whose lines were filled with the opening
    // stock, as the window fills them.
    static void filledStockTaking(const QString &Djbh, int Kind)
    {
        // STATE 0 means not yet posted; a posting sets it to 1 and a refused one has to leave it
        // at 0.
        sql(QStringLiteral("INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, PD_TYPE, STORENO, STATE)"
                           " VALUES (0, 123, '%1', %2, 34, 0)")
                .arg(Djbh)
                .arg(Kind));
        // These figures go stale as soon as a test moves stock before the posting. SHOW_QUANTITY
        // is left unset, since a whole-store count gets it from the sheets. QString::arg replaces
        // each %1, so the number lands in all three rows.
        sql(QStringLiteral(
                "INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, PRICE, AMOUNT)"
                " VALUES (0,123,'%1',1,'A001',1,-1,10,10,100), (0,123,'%1',2,'A001',1,35,4,12,48),"
                " (0,123,'%1',3,'B002',1,-1,6,5,30)")
                .arg(Djbh));
    }
    // Writes an unposted sheet for store 34, tied to its stock-taking through LINK_DJBH. Lines
    // holds the VALUES rows with %1 where the sheet's own number belongs. Quantities are in units
    // of UNIT_TAX pieces, so 1 with a UNIT_TAX of 2 counts 2 pieces.
    static void countSheet(const QString &Djbh, const QString &StockTaking, const QString &Lines)
    {
        sql(QStringLiteral("INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, LINK_DJBH, STORENO, STATE)"
                           " VALUES (0, 172, '%1', '%2', 34, 0)")
                .arg(Djbh, StockTaking));
        sql(QStringLiteral("INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY) VALUES ")
            + Lines.arg(Djbh));
    }
};

// Stock moves between the fill and the audit: 2 pieces of A001 leave and 2
// of B002 arrive at location 35, where the lines have no place for it. The
// two sheets count A001 7 at the default location (5 + 2) and 4 at 35, one
// A001 at 36, which held nothing, and one unit of two B002.
// The stock-taking starts in "编码" and leaves the setting alone; the other
// warehouse windows take the mode last used.
TEST_F(StockTakingTest, EachWindowStartsInItsOwnScanMode)
{
    // The stock-taking window is the one whose two halves differ; the other two show the same mode
    // in both.
    const std::pair<const DocumentWindowClass *, const char *> cases[] = {
        {&TFRM_KFPD_MAINClass(), "编码/条码"}, {&TFRM_SQDHClass(), "条码/条码"}, {&TFRM_QTCKClass(), "条码/条码"}};
    // A mismatch does not end the loop, so the module id in the message is needed to tell which
    // window failed.
    for (const auto &[window, expected] : cases)
        EXPECT_EQ(scanModeRoundTrip(*window), QString::fromUtf8(expected)) << window->GetModuleId();
}

// Follows one whole-store count through posting, taking back and posting again. The line of A001
// was filled with 10, but 8 lie there at the posting: the difference has to come out as 7 - 8 = -1
// and not as 7 - 10 = -3.
TEST_F(StockTakingTest, TwoCountSheetsBookTheDifferencesToTheStockAsItStandsAndTakingBackRestoresIt)
{
    filledStockTaking(QStringLiteral("K1"), 0);
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STORENO, STATE) VALUES (0,120,'I1',34,0),"
                       " (0,121,'R1',34,0)"));
    // An issue with an amount of 0 still takes value out, at the average: 2 of 10 pieces worth 100
    // leave 8 worth 80. The receipt is one unit of two pieces for 10, so location 35 then holds 2
    // of B002 worth 10.
    sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, AMOUNT) VALUES"
                       " (0,120,'I1',1,'A001',1,-1,2,0), (0,121,'R1',1,'B002',2,35,1,10)"));
    ASSERT_EQ(post(120, QStringLiteral("I1")), QString());
    ASSERT_EQ(post(121, QStringLiteral("R1")), QString());
    countSheet(QStringLiteral("C1"), QStringLiteral("K1"),
               QStringLiteral("(0,172,'%1',1,'A001',1,-1,5), (0,172,'%1',2,'B002',2,-1,1)"));
    // Neither sheet names B002 at 35. A whole-store count treats such a place as empty, so its 2
    // pieces have to leave the stock.
    countSheet(
        QStringLiteral("C2"), QStringLiteral("K1"),
        QStringLiteral("(0,172,'%1',1,'A001',1,-1,2), (0,172,'%1',2,'A001',1,35,4), (0,172,'%1',3,'A001',1,36,1)"));
    // Kept as the state that taking the posting back must restore.
    const QString before = stock();
    ASSERT_EQ(before, QStringLiteral("A001@-1 8|80, A001@35 4|48, B002@-1 6|30, B002@35 2|10"));

    ASSERT_EQ(post(123, QStringLiteral("K1")), QString());
    // A001 at 36 comes in at its purchase price, 88; what no sheet counted
    // leaves with all its value.
    EXPECT_EQ(stock(), QStringLiteral("A001@-1 7|70, A001@35 4|48, A001@36 1|88, B002@-1 2|10"));
    // The three filled lines come first with fresh book figures; the place known only from a sheet
    // and the one known only from the stock follow as new lines. B002 at 35 reads 1/0/-1 because
    // that line counts in units of two, whereas the filled B002 line counts single pieces, 6 down
    // to 2.
    EXPECT_EQ(lines(QStringLiteral("K1")),
              QStringLiteral("A001@-1 8/7/-1/-10, A001@35 4/4/0/0, B002@-1 6/2/-4/-20, "
                             "A001@36 0/1/1/88, B002@35 1/0/-1/-10"));
    // The header sums its lines: -10 + 0 - 20 + 88 - 10 = 48 in value and -1 + 0 - 4 + 1 - 1 = -5
    // in quantity. The quantities are added as the lines show them, units and pieces alike.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE || '/' || SUBTOTAL::float8 || '/' || QUANTITY::float8 AS V"
                                   " FROM PDD_ORDER WHERE DJLX=123 AND DJBH='K1'")),
              QStringLiteral("1/48/-5"));
    // One journal row per place that changed.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM STOCK_JOURNAL WHERE DJLX=123 AND DJBH='K1'")),
              QStringLiteral("4"));

    // Taking back removes the journal rows of the posting; it does not add opposite ones, which is
    // why the count below must be 0.
    ASSERT_EQ(post(123, QStringLiteral("K1"), -1), QString());
    EXPECT_EQ(stock(), before);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM STOCK_JOURNAL WHERE DJLX=123 AND DJBH='K1'")),
              QStringLiteral("0"));
    // Posted again after more stock left, it counts to the same figures.
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STORENO, STATE) VALUES (0,120,'I2',34,0)"));
    // This issue leaves 1 of the 4 pieces at 35, worth 12. The sheet still counts 4 there, so the
    // second posting books a gain of 3 at 12 each and ends at 4 worth 48 again.
    sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, AMOUNT) VALUES"
                       " (0,120,'I2',1,'A001',1,35,3,0)"));
    ASSERT_EQ(post(120, QStringLiteral("I2")), QString());
    ASSERT_EQ(post(123, QStringLiteral("K1")), QString());
    EXPECT_EQ(stock(), QStringLiteral("A001@-1 7|70, A001@35 4|48, A001@36 1|88, B002@-1 2|10"));
}

// The same place entered twice: counted once with the sum of both lines.
TEST_F(StockTakingTest, ASingleGoodsStockTakingCountsAPlaceOnceHoweverManyLinesItHas)
{
    sql(QStringLiteral(
        "INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, PD_TYPE, STORENO, STATE) VALUES (0,123,'K2',1,34,0)"));
    sql(QStringLiteral("INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, PRICE, AMOUNT,"
                       " SHOW_QUANTITY) VALUES (0,123,'K2',1,'A001',1,-1,10,10,100,3),"
                       " (0,123,'K2',2,'A001',1,-1,10,10,100,2), (0,123,'K2',3,'B002',2,-1,3,5,30,4)"));
    ASSERT_EQ(post(123, QStringLiteral("K2")), QString());
    // A001 at 35 stands on no line and keeps its 4 pieces: a single-goods count changes just the
    // places it lists, unlike a whole-store count.
    EXPECT_EQ(stock(), QStringLiteral("A001@-1 5|50, A001@35 4|48, B002@-1 8|40"));
    // The first line of a place carries its whole book stock and the next one 0, so that -7 and 2
    // add up to the true -5. With 10 on both lines the differences would be -7 and -8, and the
    // place would lose 15.
    EXPECT_EQ(lines(QStringLiteral("K2")), QStringLiteral("A001@-1 10/3/-7/-70, A001@-1 0/2/2/20, B002@-1 3/4/1/10"));
}

// Goods codes are case-blind: a sheet that spells a code in lower case
// counts the same place, and the spelling gets no line or stock row of its own.
TEST_F(StockTakingTest, ASheetThatSpellsACodeInAnotherCaseCountsTheSamePlace)
{
    filledStockTaking(QStringLiteral("K9"), 0);
    // The two spellings of A001 add up to 6 + 3 = 9 against a book stock of 10; the other places
    // are counted as they stand.
    countSheet(QStringLiteral("C9"), QStringLiteral("K9"),
               QStringLiteral("(0,172,'%1',1,'a001',1,-1,6), (0,172,'%1',2,'A001',1,-1,3),"
                              " (0,172,'%1',3,'A001',1,35,4), (0,172,'%1',4,'b002',1,-1,6)"));
    ASSERT_EQ(post(123, QStringLiteral("K9")), QString());
    EXPECT_EQ(stock(), QStringLiteral("A001@-1 9|90, A001@35 4|48, B002@-1 6|30"));
    EXPECT_EQ(lines(QStringLiteral("K9")), QStringLiteral("A001@-1 10/9/-1/-10, A001@35 4/4/0/0, B002@-1 6/6/0/0"));
    // Counts the rows without the filter that stock() has, so that even an empty row under the
    // other spelling would be noticed.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM CURRENTS WHERE CORPNO=0 AND STORENO=34")),
              QStringLiteral("3"));
}

// The posting writes its journal rows and stock itself: they are what
// USER_STOCK_MOVES books for the same movements. The sheet counts a loss at
// the average, a gain where nothing lay (at the purchase price), a place of
// no stock row yet, places left empty, and goods of two pieces a unit.
TEST_F(StockTakingTest, APostingBooksWhatTheStockMovesRoutineBooksForTheSameMovements)
{
    filledStockTaking(QStringLiteral("K7"), 0);
    countSheet(QStringLiteral("C7"), QStringLiteral("K7"),
               QStringLiteral("(0,172,'%1',1,'a001',1,-1,7), (0,172,'%1',2,'A001',1,36,1),"
                              " (0,172,'%1',3,'B002',2,35,1)"));
    // Leaves the document number out of the text, so that the same movements booked under K7 and
    // G7 can be compared; the type is in it, so both bookings must use 123. CB can be NULL and is
    // shown as '-', or its whole row would drop out. The figures are not cast, so a different
    // number of decimals shows up as well.
    const auto journal = [](const QString &Djbh) {
        return value(QStringLiteral("SELECT string_agg(CORPNO || '/' || DJLX || '/' || ITEMNO || '/' || STOCK_CORPNO"
                                    " || '/' || STORENO || '/' || HW || '/' || ID || '/' || QUANTITY || '/' || AMOUNT"
                                    " || '/' || COALESCE(CB::text, '-'), ', ' ORDER BY ITEMNO, HW) AS V"
                                    " FROM STOCK_JOURNAL WHERE DJBH='%1'")
                         .arg(Djbh));
    };
    // Takes rows at zero and four further columns along, unlike stock(), so that the comparison
    // covers what a booking writes besides quantity and value.
    const auto places = [] {
        return value(QStringLiteral("SELECT string_agg(CORPNO || '/' || HW || '/' || ID || '/' || QUANTITY || '/' ||"
                                    " AMOUNT || '/' || QCSL || '/' || QCJE || '/' || YWSL || '/' || YWJE, ', '"
                                    " ORDER BY HW, ID) AS V FROM CURRENTS WHERE CORPNO=0 AND STORENO=34"));
    };
    ASSERT_EQ(post(123, QStringLiteral("K7")), QString());
    // B002 comes in at 35 with 25 for its 2 pieces, although the stock at the default location
    // averages 5 a piece, which would give 10. The place held nothing, so the purchase price
    // applies, as it does for A001 at 36.
    ASSERT_EQ(stock(), QStringLiteral("A001@-1 7|70, A001@36 1|88, B002@35 2|25"));
    const QString booked = journal(QStringLiteral("K7"));
    const QString stockAfter = places();
    // Turns the posting's journal rows into array arguments for the routine. All arrays are sorted
    // by JOURNAL_ID, so that elements at the same position belong to the same row, and array_agg
    // keeps NULLs, so an unset CB does not shift the rest. This has to be read before the posting
    // is taken back, because that deletes the rows.
    const QString arrays =
        value(QStringLiteral("SELECT quote_literal(array_agg(ITEMNO ORDER BY JOURNAL_ID)) || '::integer[], ' ||"
                             " quote_literal(array_agg(STOCK_CORPNO ORDER BY JOURNAL_ID)) || '::integer[], ' ||"
                             " quote_literal(array_agg(STORENO ORDER BY JOURNAL_ID)) || '::integer[], ' ||"
                             " quote_literal(array_agg(HW ORDER BY JOURNAL_ID)) || '::integer[], ' ||"
                             " quote_literal(array_agg(ID ORDER BY JOURNAL_ID)) || '::citext[], ' ||"
                             " quote_literal(array_agg(QUANTITY ORDER BY JOURNAL_ID)) || '::numeric[], ' ||"
                             " quote_literal(array_agg(AMOUNT ORDER BY JOURNAL_ID)) || '::numeric[], ' ||"
                             " quote_literal(array_agg(CB ORDER BY JOURNAL_ID)) || '::numeric[]' AS V"
                             " FROM STOCK_JOURNAL WHERE DJBH='K7'"));
    // Puts the opening stock back, so that the routine starts from the same state as the posting
    // did; otherwise the movements would be applied on top of themselves.
    ASSERT_EQ(post(123, QStringLiteral("K7"), -1), QString());

    sql(QStringLiteral("SELECT user_stock_moves(0, 123, 'G7', NULL, %1)").arg(arrays));
    EXPECT_EQ(journal(QStringLiteral("G7")), booked);
    EXPECT_EQ(places(), stockAfter);
}

// Lines that already hold their figures are left alone; a line holding a
// stale figure, in any of them and whether a number or nothing, is written
// again at posting.
TEST_F(StockTakingTest, APostingWritesEachStaleFigureOfALineAgain)
{
    filledStockTaking(QStringLiteral("K8"), 0);
    countSheet(QStringLiteral("C8"), QStringLiteral("K8"),
               QStringLiteral("(0,172,'%1',1,'A001',1,-1,7), (0,172,'%1',2,'B002',2,-1,1)"));
    // A NULL in one of the six figures makes its line vanish from the text, so a figure that the
    // posting failed to fill in again cannot pass unnoticed.
    const auto figures = [] {
        return value(QStringLiteral("SELECT string_agg(ITEMNO || ' ' || SHOW_QUANTITY || '/' || QUANTITY || '/' ||"
                                    " AMOUNT || '/' || PRICE || '/' || YK_QUANTITY || '/' || YK_AMOUNT, ', '"
                                    " ORDER BY ITEMNO) AS V FROM PDD_ITEM WHERE DJLX=123 AND DJBH='K8'"));
    };
    ASSERT_EQ(post(123, QStringLiteral("K8")), QString());
    const QString posted = figures();
    ASSERT_EQ(post(123, QStringLiteral("K8"), -1), QString());
    // Taking back leaves the figures on the lines. The loop relies on this: each pass starts from
    // lines that are right and then spoils one column.
    ASSERT_EQ(figures(), posted);
    // Spoiling one column at a time shows whether the posting checks each figure; spoiling them
    // together would let one noticed column hide another that is ignored.
    for (const char *column : {"SHOW_QUANTITY", "QUANTITY", "AMOUNT", "PRICE", "YK_QUANTITY", "YK_AMOUNT"}) {
        SCOPED_TRACE(column);
        sql(QStringLiteral("UPDATE PDD_ITEM SET %1 = %1 + 1 WHERE DJLX=123 AND DJBH='K8' AND ITEMNO=1")
                .arg(QLatin1String(column)));
        sql(QStringLiteral("UPDATE PDD_ITEM SET %1 = NULL WHERE DJLX=123 AND DJBH='K8' AND ITEMNO=3")
                .arg(QLatin1String(column)));
        ASSERT_EQ(post(123, QStringLiteral("K8")), QString());
        EXPECT_EQ(figures(), posted);
        // The document has to be unposted again before the next column is tried.
        ASSERT_EQ(post(123, QStringLiteral("K8"), -1), QString());
    }
}

TEST_F(StockTakingTest, RefusedPostingsChangeNothing)
{
    struct Case {
        const char *name;
        int kind;
        const char *lines;
        const char *message;
    } cases[] = {
        {"whole store without count sheets", 0, nullptr, "对不起，盘点单“K3”还没有实盘单，不能审核"},
        {"a negative count", 1, "(0,123,'K3',1,'A001',1,-1,10,10,100,-1)",
         "对不起，盘点单“K3”第1行的实盘数量小于0，不能审核"},
        {"a counted line without goods", 1, "(0,123,'K3',1,'A001',1,-1,10,10,100,10), (0,123,'K3',2,'',1,-1,0,0,0,2)",
         "对不起，单据“K3”的第2行没有商品"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the number K3, so the rows of the one before must go first.
        sql(QStringLiteral("DELETE FROM PDD_ITEM WHERE DJBH='K3'"));
        sql(QStringLiteral("DELETE FROM PDD_ORDER WHERE DJBH='K3'"));
        sql(QStringLiteral("INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, PD_TYPE, STORENO, STATE)"
                           " VALUES (0,123,'K3',%1,34,0)")
                .arg(c.kind));
        // Without this check a case without lines would send an INSERT that ends at VALUES.
        if (c.lines)
            sql(QStringLiteral("INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, PRICE,"
                               " AMOUNT, SHOW_QUANTITY) VALUES ")
                + QString::fromUtf8(c.lines));
        const QString before = stock();
        EXPECT_EQ(post(123, QStringLiteral("K3")), QString::fromUtf8(c.message));
        EXPECT_EQ(stock(), before);
        EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM PDD_ORDER WHERE DJBH='K3'")), QStringLiteral("0"));
    }
}

// A series of postings in and out of the store, a transfer and a
// stock-taking among them; the store's stock spoilt afterwards comes back
// exactly, the other store's stays as it is.
TEST_F(StockTakingTest, TheStoreRecalculationRebuildsWhatThePostingsBuilt)
{
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STORENO, STATE) VALUES (0,121,'R1',34,0),"
                       " (0,120,'I1',34,0)"));
    // The issue's amounts are 0, so what it takes out is valued from the stock. B002 goes out as
    // one unit of two pieces and leaves 4 of the 6.
    sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, AMOUNT) VALUES"
                       " (0,121,'R1',1,'A001',1,-1,5,65), (0,120,'I1',1,'A001',1,-1,3,0),"
                       " (0,120,'I1',2,'B002',2,-1,1,0)"));
    sql(QStringLiteral(
        "INSERT INTO YKD_ORDER (CORPNO, DJLX, DJBH, STORENO, STORENO2, STATE) VALUES (0,105,'M1',34,37,0)"));
    // HW is the location the piece leaves in store 34, HW1 where it arrives in store 37. One of 4
    // pieces worth 48 carries 12 along, which gives the 1|12 checked for store 37 below.
    sql(QStringLiteral("INSERT INTO YKD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, HW1, QUANTITY) VALUES"
                       " (0,105,'M1',1,'A001',1,35,-1,1)"));
    sql(QStringLiteral(
        "INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, PD_TYPE, STORENO, STATE) VALUES (0,123,'K4',1,34,0)"));
    sql(QStringLiteral("INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, SHOW_QUANTITY) VALUES"
                       " (0,123,'K4',1,'B002',1,-1,3)"));
    // The postings run in this order. The stock-taking comes last, so it counts 3 of B002 against
    // the 4 that the issue has left and books one piece less.
    for (const auto &[djlx, djbh] : {std::pair{121, "R1"}, {120, "I1"}, {105, "M1"}, {123, "K4"}})
        ASSERT_EQ(post(djlx, QString::fromLatin1(djbh)), QString()) << djbh;
    const QString posted = stock();
    const QString other = value(QStringLiteral("SELECT string_agg(ID || ' ' || QUANTITY::float8 || '|' ||"
                                               " AMOUNT::float8, ', ') AS V FROM CURRENTS WHERE STORENO=37"));
    ASSERT_EQ(other, QStringLiteral("A001 1|12"));

    // Spoils the stock of all stores of company 0, so 1|12 in store 37 becomes 2|0. As the
    // recalculation is asked for store 34 alone, that wrong figure must still be there at the end.
    sql(QStringLiteral("UPDATE CURRENTS SET QUANTITY=QUANTITY+1, AMOUNT=0 WHERE CORPNO=0"));
    // No journal row stands behind these 5 pieces. A recalculation that merely corrected the
    // places the journal knows would leave them in place.
    sql(QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY, AMOUNT) VALUES (0,34,36,'B002',5,5)"));
    EXPECT_EQ(value(QStringLiteral("SELECT User_ReCalcStoreCb(0,34) AS V")), QStringLiteral("0"));
    EXPECT_EQ(stock(), posted);
    EXPECT_EQ(value(QStringLiteral("SELECT QUANTITY::float8 || '|' || AMOUNT::float8 AS V FROM CURRENTS"
                                   " WHERE STORENO=37")),
              QStringLiteral("2|0"));
}

// Opens a window through its class and finds it again among the top-level widgets. The list taken
// before Execute keeps a window that is already open from being mistaken for the new one. The
// result is null if no document window came up, so callers assert it before use.
DocumentWindow *openWindow(const DocumentWindowClass &k, const QStringList &Params = {})
{
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    k.Execute(Params);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
            return d;
    return nullptr;
}

// Begins a stock-taking of store 34: the kind chooser and the store list
// answered as the user would.
void begin(DocumentWindow *w, int Kind)
{
    // Both answers are registered before the click at the end, which brings the dialogs up. Kind
    // is the position among the chooser's buttons, 0 for the whole store and 1 for single goods,
    // so a button added ahead of these would shift the choice.
    RunWhenShown(QStringLiteral("TFRM_SELECT_GROUP"), [Kind](QWidget *d) {
        d->findChildren<QAbstractButton *>().at(Kind)->click();
        QTest::keyClick(d, Qt::Key_Return);
    });
    RunWhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [](QWidget *d) {
        auto *list = d->findChild<QListWidget *>(QStringLiteral("SrcList"));
        const auto found = list->findItems(QStringLiteral("盘点仓"), Qt::MatchExactly);
        // In a lambda ASSERT leaves just the lambda: if the store is not listed, the test is
        // marked as failed but the dialog stays unanswered.
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        QTest::keyClick(list, Qt::Key_Return);
    });
    w->findChild<QToolButton *>(QStringLiteral("ToolButton3"))->click();
}

// Begun, the whole-store count holds the book stock; it is saved, refused
// an audit and a delete while it lacks (then has) a count sheet, counted on
// a sheet entered through its window, and audited: the stock is the count.
TEST_F(StockTakingTest, AWholeStoreCountIsFilledCountedOnASheetAndAudited)
{
    DocumentWindow *w = openWindow(TFRM_KFPD_MAINClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    begin(w, 0);
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_EQ(w->Lines().RecordCount(), 3);
    // Neither the goods picker nor pasting adds a line to a whole-store count.
    QGuiApplication::clipboard()->setText(QStringLiteral("ID\tQUANTITY\nA001\t1\n"));
    int dialogs = 0;
    QTimer closer;
    // Closes a dialog that should not have come up, and counts it. A modal dialog runs its own
    // event loop and would otherwise hold the test at the key press; the timer still fires inside
    // that loop.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    closer.start(50);
    m_prompts->clear();
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    QTest::keyClick(grid, Qt::Key_Insert);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    // Two timer intervals give a dialog that opens late the chance to be counted. The timer is
    // stopped afterwards, because later steps open dialogs that have to stay open.
    QTest::qWait(100);
    closer.stop();
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(m_prompts->asked().empty()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->Lines().RecordCount(), 3);
    // The handler starts as the user who counts.
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("P_S"))->text(),
              value(QStringLiteral("SELECT NBR AS V FROM USERS WHERE USERID=1")));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    // Saved without any count, the document shows the whole book stock as missing: -(100 + 48 +
    // 30) = -178 in value and -(10 + 4 + 6) = -20 in quantity.
    EXPECT_EQ(value(QStringLiteral("SELECT PD_TYPE || '/' || STORENO || '/' || SUBTOTAL::float8 || '/' ||"
                                   " QUANTITY::float8 AS V FROM PDD_ORDER WHERE DJLX=123")),
              QStringLiteral("0/34/-178/-20"));
    EXPECT_EQ(lines(number), QStringLiteral("A001@-1 10/0/-10/-100, A001@35 4/0/-4/-48, B002@-1 6/0/-6/-30"));
    // The list prices come from the goods: A001's 199, B002 has none.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(COALESCE(LS_PRICE::float8::text, 'null'), ',' ORDER BY ITEMNO)"
                                   " AS V FROM PDD_ITEM WHERE DJLX=123")),
              QStringLiteral("199,199,0"));
    {
        // The column is found by its heading, so the check does not depend on the order of the
        // columns; if it is missing, the text stays empty and the check fails. The amount is the
        // list price times the book quantity, 199 * 10 = 1990.
        QAbstractItemModel *m = grid->model();
        QString tagAmount;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == u"码洋")
                tagAmount = m->index(0, c).data().toString();
        EXPECT_EQ(tagAmount, QStringLiteral("1990"));
    }

    // Clearing first makes sure that the error read next comes from this press and not from an
    // earlier step.
    m_prompts->clear();
    press(w, "ToolButton10");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起，这张盘点单还没有关联的任务单。所以不能审核"));

    // Works in the sheet window that QOV_Button1 opens below: it enters a new sheet with 7 of
    // A001, saves it and closes the window. The checks after the click rely on that sheet being
    // stored.
    RunWhenShown(QStringLiteral("TFRM_KFPD"), [this](QWidget *d) {
        auto *sheets = qobject_cast<DocumentWindow *>(d);
        ASSERT_NE(sheets, nullptr);
        press(sheets, "ToolButton3");
        ASSERT_TRUE(sheets->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        scan(sheets, QStringLiteral("A001"));
        ASSERT_EQ(sheets->Lines().RecordCount(), 1);
        EXPECT_TRUE(enter(sheets, 0, QStringLiteral("QUANTITY"), QStringLiteral("7")));
        press(sheets, "ToolButton7");
        EXPECT_FALSE(sheets->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        d->close();
    });
    w->findChild<QToolButton *>(QStringLiteral("QOV_Button1"))->click();
    EXPECT_EQ(value(QStringLiteral("SELECT LINK_DJBH || '/' || STORENO || '/' || QUANTITY::float8 AS V FROM PDD_ORDER"
                                   " WHERE DJLX=172")),
              number + QStringLiteral("/34/7"));

    // Yes is lined up for the question whether to delete, so that the linked sheet is what stops
    // the deletion and not the answer.
    m_prompts->clear();
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton5");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起，这张盘点单还有关联的任务单。所以不能删除"));
    m_prompts->clear();
    press(w, "ToolButton10");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The sheet counted A001 at the default location and nothing else, so the pieces at 35 and all
    // of B002 have left the stock. The 7 that remain keep their average of 10.
    EXPECT_EQ(stock(), QStringLiteral("A001@-1 7|70"));

    // Audited, its sheets open read-only.
    RunWhenShown(QStringLiteral("TFRM_KFPD"), [this](QWidget *d) {
        auto *sheets = qobject_cast<DocumentWindow *>(d);
        ASSERT_NE(sheets, nullptr);
        EXPECT_EQ(sheets->Header().RecordCount(), 1);
        m_prompts->clear();
        press(sheets, "ToolButton3");
        EXPECT_FALSE(sheets->Editing());
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
                  QStringLiteral("对不起，这个盘点单已经审核，不能增加"));
        d->close();
    });
    w->findChild<QToolButton *>(QStringLiteral("QOV_Button1"))->click();
}

// The stock table holds pieces of a goods item that is gone, which the
// store's stock query cannot list: the lines hold what it lists and the
// store is rebuilt from its journal.
TEST_F(StockTakingTest, AWholeStoreCountRepairsAStockTableAtOddsWithItsJournal)
{
    sql(QStringLiteral(
        "INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY, AMOUNT) VALUES (0,34,-1,'GONE',5,50)"));
    DocumentWindow *w = openWindow(TFRM_KFPD_MAINClass());
    ASSERT_NE(w, nullptr);
    begin(w, 0);
    // The three lines add up to 10 + 4 + 6 = 20 pieces; the 5 of GONE must not appear among them.
    ASSERT_EQ(w->Lines().RecordCount(), 3) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->Lines().Sum(u"QUANTITY").toString(), QStringLiteral("20"));
    // Nothing has been saved or audited yet: filling the lines is what put the stock table right,
    // and the row of GONE went with it.
    EXPECT_EQ(stock(), QStringLiteral("A001@-1 10|100, A001@35 4|48, B002@-1 6|30"));
}

// A user who may not see costs still gets the book cost into the lines
// (the grid hides it); without the right to the store's stock query there
// is no whole-store count.
TEST_F(StockTakingTest, AWholeStoreCountOfAUserWithoutTheCostRightKeepsTheBookCost)
{
    // The rights are set up from nothing, so rows of an earlier run play no part. User 7 may work
    // with document type 123 but has no row for 2110, the right this test adds later.
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7 AND ID IN (-1, 123, 2110)"));
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,-1,6),(7,123,-1),(7,123,1),(7,123,2)"));
    logInAs(7);
    DocumentWindow *w = openWindow(TFRM_KFPD_MAINClass());
    ASSERT_NE(w, nullptr);
    begin(w, 0);
    EXPECT_FALSE(w->Editing());
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("您没有执行“服装库存统计”的权限"));

    // The same window is used again after the right is granted, so the refusal must have left it
    // ready to begin anew.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,2110,-1)"));
    logInAs(7);
    m_prompts->clear();
    begin(w, 0);
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    w->SetHandler(1);
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    // The same figures as for a user who sees costs. If the cost were withheld from the data and
    // not just from the grid, the values here would be wrong.
    EXPECT_EQ(lines(number), QStringLiteral("A001@-1 10/0/-10/-100, A001@35 4/0/-4/-48, B002@-1 6/0/-6/-30"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(PRICE::float8 || '|' || AMOUNT::float8, ', ' ORDER BY ITEMNO)"
                                   " AS V FROM PDD_ITEM WHERE DJLX=123")),
              QStringLiteral("10|100, 12|48, 5|30"));
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::float8 AS V FROM PDD_ORDER WHERE DJLX=123")),
              QStringLiteral("-178"));
}

// A store without stock gets no whole-store count: the window browses
// again and nothing was stored.
TEST_F(StockTakingTest, AStoreWithoutStockGetsNoWholeStoreCount)
{
    // The journal has to go as well. With CURRENTS alone emptied, the store could be rebuilt from
    // its journal and would have stock again.
    sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE STOCK_CORPNO=0 AND STORENO=34"));
    sql(QStringLiteral("DELETE FROM CURRENTS WHERE CORPNO=0 AND STORENO=34"));
    DocumentWindow *w = openWindow(TFRM_KFPD_MAINClass());
    ASSERT_NE(w, nullptr);
    begin(w, 0);
    EXPECT_FALSE(w->Editing());
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("您当前库房中没有发现商品，请直接使用单品盘点或者其它入库即可"));
    // Counts the table across all companies, so a test that leaves headers of another company
    // behind would upset this check.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM PDD_ORDER")), QStringLiteral("0"));
}

// A single-goods count is typed: the goods take their book figures from
// the stock of the counted store, the count gives the differences.
TEST_F(StockTakingTest, ASingleGoodsCountTakesBookFiguresFromTheStoreAndIsAuditedWithoutSheets)
{
    DocumentWindow *w = openWindow(TFRM_KFPD_MAINClass());
    ASSERT_NE(w, nullptr);
    begin(w, 1);
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // A single-goods count begins without lines, as the goods are entered one by one.
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("SHOW_QUANTITY"), QStringLiteral("12")));
    // The book stock of the scanned place is 10 pieces worth 100, so a count of 12 makes a gain of
    // 2 at 10 each.
    EXPECT_EQ(w->Lines().FieldByName(u"YK_AMOUNT").AsDecimal().toString(), QStringLiteral("20"));
    w->SetHandler(1);
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton10");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The audit needs no count sheet here, and the places that were not entered keep their stock.
    EXPECT_EQ(stock(), QStringLiteral("A001@-1 12|120, A001@35 4|48, B002@-1 6|30"));
}

// A clerk's count starts with him as its handler, his whole name shown
// beside the picker button, and is saved so.
TEST_F(StockTakingTest, AClerksCountStartsWithHimAsItsHandler)
{
    sql(QStringLiteral("DELETE FROM USERS WHERE USERID=8"));
    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) VALUES (8, '仓库管理员甲', 0)"));
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=8"));
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (8,123,-1), (8,123,1)"));
    sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=8"));
    // Ties the clerk to store 34, the one that begin() picks from the list.
    sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (8,34,0)"));
    logInAs(8);
    DocumentWindow *w = openWindow(TFRM_KFPD_MAINClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The window is shown so that its layout gives the handler field its real width before that is
    // measured below.
    w->show();
    begin(w, 1);
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    auto *handler = w->findChild<QLineEdit *>(QStringLiteral("P_S"));
    EXPECT_EQ(handler->text(), QStringLiteral("仓库管理员甲"));
    // The name has to fit with 24 pixels to spare, measured in the field's own font, so the check
    // holds whatever font the platform uses.
    EXPECT_GE(handler->width(), handler->fontMetrics().horizontalAdvance(handler->text()) + 24);
    scan(w, QStringLiteral("A001"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The field shows the name, but the document stores the user's number.
    EXPECT_EQ(value(QStringLiteral("SELECT P_S AS V FROM PDD_ORDER WHERE DJLX=123")), QStringLiteral("8"));
}

// The terminal file's codes are checked in order; the first that is no
// goods item stops the check. New sheets take the stock-taking's store.
TEST_F(StockTakingTest, ACountSheetChecksATerminalFileAndTakesItsStockTakingsStore)
{
    filledStockTaking(QStringLiteral("K5"), 0);
    const QString path = m_dir.filePath(QStringLiteral("terminal.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file starts with a UTF-8 byte order mark, which would cling to A001 if it were not
    // dropped, and B002 has blanks around it that must not count. The literal is split after the
    // mark because a hex escape runs on over hex digits and would swallow the A. STOP1 stands
    // behind NOPE, so the check should never get to it.
    file.write("\xEF\xBB\xBF"
               "A001\r\n B002 \r\nNOPE\r\nSTOP1\r\n");
    // Closing writes the buffered bytes out before the sheet window reads the file.
    file.close();
    RunWhenShown(QStringLiteral("TFRM_KFPD"), [this, path](QWidget *d) {
        auto *sheets = qobject_cast<DocumentWindow *>(d);
        ASSERT_NE(sheets, nullptr);
        press(sheets, "ToolButton3");
        ASSERT_TRUE(sheets->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        EXPECT_EQ(sheets->Header().FieldByName(u"STORENO").AsInteger(), 34);
        EXPECT_EQ(sheets->Header().FieldByName(u"LINK_DJBH").AsString(), QStringLiteral("K5"));
        m_prompts->clear();
        m_prompts->answerText(path);
        sheets->findChild<QToolButton *>(QStringLiteral("QOV_Button1"))->click();
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
                  QStringLiteral("对不起，商品编号【NOPE】不存在"));
        // A001 and B002 come before the unknown code and are goods, yet neither has become a line.
        EXPECT_EQ(sheets->Lines().RecordCount(), 0);
        // Drops the sheet just begun, so that the window is no longer editing when it is closed.
        sheets->Header().Cancel();
        d->close();
    });
    // The handler above does its work while this call has the window open, which is why it is
    // registered first.
    ShowCountSheets(0, QStringLiteral("K5"), QString(), true);
}

// A count sheet works by its fixed keys, counts stopped goods too, begins the
// next sheet after a save when switched so, and closing drops a sheet being
// entered without asking.
TEST_F(StockTakingTest, ACountSheetIsEnteredByItsKeysAndClosingDropsTheOneBeingEntered)
{
    filledStockTaking(QStringLiteral("K6"), 0);
    // Switches on the automatic next sheet for document type 172. The value is a stored setting
    // and not part of the database rows that SetUp clears.
    WriteRegValue(QStringLiteral("自动增加单据_172"), Session().PUB_Dlfs, QStringLiteral("1"));
    RunWhenShown(QStringLiteral("TFRM_KFPD"), [this](QWidget *d) {
        auto *sheets = qobject_cast<DocumentWindow *>(d);
        ASSERT_NE(sheets, nullptr);
        // The QTRY checks in this handler poll for a while, because what a key sets off need not
        // be finished when keyClick returns.
        QTest::keyClick(sheets, Qt::Key_A, Qt::ControlModifier);
        QTRY_VERIFY(sheets->Editing());
        scan(sheets, QStringLiteral("A001"));
        ASSERT_EQ(sheets->Lines().RecordCount(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        // The answer has to be waiting before F6 is pressed, since that key asks for the quantity.
        m_prompts->answerText(QStringLiteral("3"));
        QTest::keyClick(sheets, Qt::Key_F6);
        QTRY_COMPARE(sheets->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("3"));
        // Another code counts from 1 again; a stopped one is taken.
        m_prompts->clear();
        EXPECT_TRUE(enter(sheets, 0, QStringLiteral("ID"), QStringLiteral("STOP1")))
            << qPrintable(m_prompts->askedTexts().join(u'\n'));
        EXPECT_EQ(sheets->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("1"));
        m_prompts->answerText(QStringLiteral("4"));
        QTest::keyClick(sheets, Qt::Key_F6);
        QTRY_COMPARE(sheets->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("4"));
        // A save that moves on to the next sheet leaves the window editing, so the changed number
        // is what shows that it took place.
        const QString saved = sheets->Header().FieldByName(u"DJBH").AsString();
        QTest::keyClick(sheets, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(sheets->Header().FieldByName(u"DJBH").AsString() != saved);
        EXPECT_TRUE(sheets->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        // Gives the second sheet a line, so that closing really has something to drop and could
        // have asked about it.
        scan(sheets, QStringLiteral("A001"));
        m_prompts->clear();
        EXPECT_TRUE(d->close());
        EXPECT_TRUE(m_prompts->asked().empty()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    });
    ShowCountSheets(0, QStringLiteral("K6"), QString(), true);
    // Clears the setting again, because it outlives the test and would make later sheets move on
    // after each save.
    WriteRegValue(QStringLiteral("自动增加单据_172"), Session().PUB_Dlfs, QString());
    // Just the first sheet is stored. Its line of A001 was turned into STOP1 before the save, and
    // the second sheet went with the closing.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(H.LINK_DJBH || ':' || I.ID || ':' || I.QUANTITY::float8, ' ')"
                                   " AS V FROM PDD_ORDER H JOIN PDD_ITEM I ON I.CORPNO=H.CORPNO AND I.DJLX=H.DJLX"
                                   " AND I.DJBH=H.DJBH WHERE H.DJLX=172")),
              QStringLiteral("K6:STOP1:4"));
}

// The sheets of another company's stock-taking are that company's: shown,
// made and stored there, with that stock-taking's store.
TEST_F(StockTakingTest, CountSheetsAreOfTheStockTakingsCompany)
{
    sql(QStringLiteral("DELETE FROM CORP WHERE CORPNO=1"));
    sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION) VALUES (1,'分公司')"));
    for (const char *table : {"PDD_ITEM", "PDD_ORDER"})
        sql(QStringLiteral("DELETE FROM %1 WHERE CORPNO=1").arg(QLatin1String(table)));
    // S0 is a sheet of company 0 that gets the same link number K9 below. A window that looked for
    // sheets by that number alone would show two where one is expected.
    sql(QStringLiteral(
        "INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, STATE, STORENO, PD_TYPE, SHHEREN)"
        " VALUES (1, 123, 'K9', 0, 77, 0, -1), (1, 172, 'S1', 0, 77, 0, -1), (0, 172, 'S0', 0, 34, 0, -1)"));
    sql(QStringLiteral("UPDATE PDD_ORDER SET LINK_DJBH='K9' WHERE DJLX=172"));
    // Filled in by the handler while ShowCountSheets runs and read after it has returned, so it is
    // declared out here and captured by reference.
    QString saved;
    RunWhenShown(QStringLiteral("TFRM_KFPD"), [this, &saved](QWidget *d) {
        auto *sheets = qobject_cast<DocumentWindow *>(d);
        ASSERT_NE(sheets, nullptr);
        ASSERT_EQ(sheets->Header().RecordCount(), 1);
        EXPECT_EQ(sheets->Header().FieldByName(u"DJBH").AsString(), QStringLiteral("S1"));
        press(sheets, "ToolButton3");
        ASSERT_TRUE(sheets->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        EXPECT_EQ(sheets->Header().FieldByName(u"CORPNO").AsInteger(), 1);
        // The new sheet takes store 77 from its stock-taking, not the store 34 of the other
        // company's sheet.
        EXPECT_EQ(sheets->Header().FieldByName(u"STORENO").AsInteger(), 77);
        scan(sheets, QStringLiteral("A001"));
        ASSERT_EQ(sheets->Lines().RecordCount(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        EXPECT_EQ(sheets->Lines().FieldByName(u"CORPNO").AsInteger(), 1);
        saved = sheets->Header().FieldByName(u"DJBH").AsString();
        press(sheets, "ToolButton7");
        EXPECT_FALSE(sheets->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        // Found by its number among the company's sheets; editable there.
        m_prompts->answerText(saved);
        press(sheets, "ToolButton2");
        EXPECT_EQ(sheets->Header().FieldByName(u"DJBH").AsString(), saved);
        press(sheets, "ToolButton4");
        EXPECT_TRUE(sheets->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        sheets->Header().Cancel();
        d->close();
    });
    ShowCountSheets(1, QStringLiteral("K9"), QString(), true);
    EXPECT_EQ(
        value(QStringLiteral("SELECT string_agg(H.CORPNO || ':' || H.STORENO || ':' || I.CORPNO || ':' || I.ID, ' ')"
                             " AS V FROM PDD_ORDER H JOIN PDD_ITEM I ON I.CORPNO=H.CORPNO AND I.DJLX=H.DJLX"
                             " AND I.DJBH=H.DJBH WHERE H.DJLX=172 AND H.DJBH='")
              + saved + u'\''),
        QStringLiteral("1:77:1:A001"));
    // SetUp clears company 0 only, so these rows are removed here. The cleanup also runs after a
    // failed ASSERT in the handler, since that leaves just the lambda.
    for (const char *table : {"PDD_ITEM", "PDD_ORDER"})
        sql(QStringLiteral("DELETE FROM %1 WHERE CORPNO=1").arg(QLatin1String(table)));
}

// A request starts with user 1 as its handler, keeps the attribute typed
// with a line and is audited through the server.
TEST_F(StockTakingTest, AGoodsRequestIsSavedWithItsAttributeAndAudited)
{
    // The request tables are not among those SetUp clears, and the queries below read them without
    // a filter, so another request left in them would spoil the results.
    sql(QStringLiteral("DELETE FROM SQDH_ITEM"));
    sql(QStringLiteral("DELETE FROM SQDH_ORDER"));
    DocumentWindow *w = openWindow(TFRM_SQDHClass());
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->Handler(), 1);
    // A blank line is not posted; without a handler nothing is saved.
    w->Lines().Append();
    m_prompts->clear();
    press(w, "ToolButton7");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("对不起，商品不存在"));
    w->Lines().Cancel();
    scan(w, QStringLiteral("B002"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // -1 stands for no handler. The request has a sound line by now, so the handler is the one
    // thing left to refuse.
    w->SetHandler(-1);
    m_prompts->clear();
    press(w, "ToolButton7");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("经手人不能为空"));
    w->SetHandler(1);
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("TEMP_FIELD1"), QStringLiteral("加急")));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The text gives handler, total quantity, goods, unit and attribute. The total is 3, the
    // quantity as typed, and not the 6 pieces that three units of two make.
    EXPECT_EQ(value(QStringLiteral("SELECT H.P_S || '/' || H.QUANTITY::float8 || '/' || I.ID || '/' ||"
                                   " I.UNIT_TAX || '/' || I.TEMP_FIELD1 AS V FROM SQDH_ORDER H JOIN SQDH_ITEM I"
                                   " ON I.CORPNO=H.CORPNO AND I.DJLX=H.DJLX AND I.DJBH=H.DJBH")),
              QStringLiteral("1/3/B002/2/加急"));
    // The state is read from the database and not from the window, so the audit must really have
    // been stored.
    press(w, "ToolButton10");
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM SQDH_ORDER")), QStringLiteral("1"))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
}

// A request refuses goods that are not there or stopped, a quantity of 0 and
// a save without lines; a request saved by someone else meanwhile is saved
// again without a question.
TEST_F(StockTakingTest, AGoodsRequestRefusesWhatIsNoRequestAndTestsNoConcurrency)
{
    sql(QStringLiteral("DELETE FROM SQDH_ITEM"));
    sql(QStringLiteral("DELETE FROM SQDH_ORDER"));
    DocumentWindow *w = openWindow(TFRM_SQDHClass());
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    m_prompts->clear();
    press(w, "ToolButton7");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("没有商品明细，不能保存！"));
    scan(w, QStringLiteral("B002"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // Each case types a value into the one line there is and gives the full text of the refusal:
    // one code does not exist, the other is stopped.
    struct Case {
        const char *field;
        const char *typed;
        QString refusal;
    } const cases[] = {
        {"ID", "NOPE", QStringLiteral("对不起,这个商品编号\"NOPE\"不存在")},
        {"ID", "STOP1", QStringLiteral("对不起，这个商品编号\"STOP1\"已经停用")},
    };
    for (const Case &c : cases) {
        m_prompts->clear();
        EXPECT_FALSE(enter(w, 0, QString::fromLatin1(c.field), QString::fromLatin1(c.typed))) << c.typed;
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), c.refusal) << c.typed;
        // After a refusal the line must show its old goods and quantity again; the next case and
        // the save further down build on that.
        EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString() + u'/' + w->Lines().FieldByName(u"QUANTITY").AsString(),
                  QStringLiteral("B002/1"))
            << c.typed;
    }
    // A quantity of 0 keeps the line from being stored, and the request too.
    m_prompts->clear();
    EXPECT_FALSE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("0")));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("对不起,数量不能为0"));
    // The line cannot be stored with a quantity of 0, so the window stays in editing and no header
    // may be written without it.
    press(w, "ToolButton7");
    EXPECT_TRUE(w->Editing());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM SQDH_ORDER")), QStringLiteral("0"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("1")));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));

    // Saved meanwhile by someone else: this window still edits and saves it.
    sql(QStringLiteral("UPDATE SQDH_ORDER SET CZ_DATE = CZ_DATE + interval '1 hour'"));
    // The stored row now has a later CZ_DATE than the one this window saved. The prompts are
    // cleared here, so that the check for no question covers both the edit and the save.
    m_prompts->clear();
    press(w, "ToolButton4");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("5")));
    press(w, "ToolButton7");
    EXPECT_FALSE(w->Editing());
    EXPECT_TRUE(m_prompts->asked().empty()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // trim_scale removes trailing zeros, so the text is 5 however many decimals the column keeps.
    EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(QUANTITY)::text AS V FROM SQDH_ITEM")), QStringLiteral("5"));
}

} // namespace
