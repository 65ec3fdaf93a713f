// Posting a stock-taking of 10,000 goods lines with 5 count sheets, next to
// plain SQL that counts the sheets against the stock and writes the same
// journal rows and stock. Run by hand: stock_taking_bench.
#include "client/core/RequestFunctions.h"
#include "client/documents/tests/DocumentFixture.h"
#include "foundation/tests/BenchMode.h"
#include "server/tests/PlainLibpq.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace quendix;
using namespace quendix::test;

namespace {

const int kGoods = BenchSize(10000, 500);
constexpr int kSheets = 5;

class StockTakingBench : public DocumentTest
{ };

// Builds a stock, a stock-taking that matches it and the sheets that differ from it, then times
// posting and taking back against one SQL statement. Every round has to leave the stock as it
// found it, or the next one would count against other figures.
TEST_F(StockTakingBench, TenThousandLinesFiveSheets)
{
    const int kRuns = BenchSize(5, 1);
    // Rows left by an earlier run would mix with the new ones, so the company's count documents,
    // store 34 and the PB goods are emptied first.
    for (const char *table : {"PDD_ITEM", "PDD_ORDER"})
        sql(QStringLiteral("DELETE FROM %1 WHERE CORPNO=0").arg(QLatin1String(table)));
    sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE STOCK_CORPNO=0 AND STORENO=34"));
    sql(QStringLiteral("DELETE FROM CURRENTS WHERE CORPNO=0 AND STORENO=34"));
    sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'PB%'"));
    // The number is padded to five digits, so 7 becomes PB00007. The sheets below read it back
    // from the third character on.
    sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) SELECT 'PB' || lpad(g::text, 5, '0'),"
                       " '盘点' || g, '件', 1, 0 FROM generate_series(1, %1) g")
            .arg(kGoods));
    // Opening stock: g pieces mod 20 + 1 at 10 + g mod 7 a piece.
    sql(QStringLiteral("INSERT INTO STOCK_JOURNAL (CORPNO, DJLX, DJBH, ITEMNO, STOCK_CORPNO, STORENO, HW, ID, QUANTITY,"
                       " AMOUNT) SELECT 0, 0, 'OPEN', g, 0, 34, -1, 'PB' || lpad(g::text, 5, '0'), g %% 20 + 1,"
                       " (g %% 20 + 1) * (10 + g %% 7) FROM generate_series(1, %1) g")
            .arg(kGoods)
            .replace(QStringLiteral("%%"), QStringLiteral("%")));
    // Copied from the journal so that both agree. Goods 27 have 27 mod 20 + 1 = 8 pieces at 10 +
    // 27 mod 7 = 16 each, an amount of 128.
    sql(QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY, AMOUNT) SELECT 0, 34, -1, ID,"
                       " QUANTITY, AMOUNT FROM STOCK_JOURNAL WHERE DJBH='OPEN' AND STORENO=34"));
    sql(QStringLiteral(
        "INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, PD_TYPE, STORENO, STATE) VALUES (0,123,'KB',0,34,0)"));
    // The lines repeat the stock as it stands. The division needs no guard, as each opening
    // quantity is at least 1.
    sql(QStringLiteral("INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, PRICE, AMOUNT)"
                       " SELECT 0, 123, 'KB', ROW_NUMBER() OVER (ORDER BY ID), ID, 1, HW, QUANTITY,"
                       " ROUND(AMOUNT / QUANTITY, 4), AMOUNT FROM CURRENTS WHERE CORPNO=0 AND STORENO=34"));
    // Each sheet counts a fifth of the goods, one in three of them one short.
    for (int s = 0; s < kSheets; ++s) {
        const QString number = QStringLiteral("CB%1").arg(s);
        // LINK_DJBH ties the sheet to stock-taking KB; the plain statement finds the sheets by the
        // same field.
        sql(QStringLiteral("INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, LINK_DJBH, STORENO, STATE)"
                           " VALUES (0,172,'%1','KB',34,0)")
                .arg(number));
        // The remainder of the goods number by 5 picks the sheet, so CB2 gets 2, 7, 12 and so on,
        // and no goods are counted twice. Goods 60 are row 12 of CB0 with a single piece, so their
        // count is 0, which covers the case of a place counted empty. QString::arg has no escape
        // for a percent sign, hence %% and the replacement after the arguments are in.
        sql(QStringLiteral("INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY)"
                           " SELECT 0, 172, '%1', ROW_NUMBER() OVER (ORDER BY ID), ID, 1, HW,"
                           " QUANTITY - CASE WHEN ROW_NUMBER() OVER (ORDER BY ID) %% 3 = 0 THEN 1 ELSE 0 END"
                           " FROM CURRENTS WHERE CORPNO=0 AND STORENO=34 AND"
                           " SUBSTRING(ID FROM 3)::integer %% %2 = %3")
                .arg(number)
                .arg(kSheets)
                .arg(s)
                .replace(QStringLiteral("%%"), QStringLiteral("%")));
    }
    // Quantity and amount are joined into one text, so a single comparison covers both sums.
    const QString before = value(QStringLiteral("SELECT SUM(QUANTITY)::text || '|' || SUM(AMOUNT)::text AS V"
                                                " FROM CURRENTS WHERE CORPNO=0 AND STORENO=34"));

    // Right after the rows were written no statistics exist yet; a posting
    // must not depend on them.
    QElapsedTimer first;
    first.start();
    DJEXEC(0, 123, QStringLiteral("KB"), 1);
    const qint64 unanalysed = first.nsecsElapsed();
    // Taken back before ANALYZE, so the statistics and the timed rounds start from the opening
    // stock.
    DJEXEC(0, 123, QStringLiteral("KB"), -1);
    sql(QStringLiteral("ANALYZE CURRENTS, PDD_ITEM, PDD_ORDER, STOCK_JOURNAL"));

    std::vector<double> posting, takingBack, plain;
    QString after;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        DJEXEC(0, 123, QStringLiteral("KB"), 1);
        posting.push_back(double(t.nsecsElapsed()) / 1e6);
        // Read after the time is stored, so the query does not count towards it. The plain
        // statement must arrive at the same sums.
        after = value(QStringLiteral("SELECT SUM(QUANTITY)::text || '|' || SUM(AMOUNT)::text AS V"
                                     " FROM CURRENTS WHERE CORPNO=0 AND STORENO=34"));
        t.restart();
        DJEXEC(0, 123, QStringLiteral("KB"), -1);
        takingBack.push_back(double(t.nsecsElapsed()) / 1e6);
        // Taking back must restore both sums exactly, with no remainder from rounding.
        ASSERT_EQ(value(QStringLiteral("SELECT SUM(QUANTITY)::text || '|' || SUM(AMOUNT)::text AS V"
                                       " FROM CURRENTS WHERE CORPNO=0 AND STORENO=34")),
                  before);

        // The same counting, journal rows and stock in one statement: the
        // sheets' counts summed by place against the stock, each place that
        // differs booked at its average cost.
        t.restart();
        // K sums the sheets, D finds the differences, J writes them to the journal and the UPDATE
        // adds the rows J returns to the stock. The left join keeps places no sheet lists, which
        // count as 0. A count of 0 books out the whole amount, so no value stays behind without
        // pieces. Goods 15 have 16 pieces worth 176 and are counted as 15: the difference is -1
        // piece and 176 * -1 / 16 = -11.
        sql(QStringLiteral(
            "WITH K AS (SELECT I.ID, COALESCE(I.HW, -1) AS HW, SUM(I.QUANTITY * I.UNIT_TAX) AS PIECES"
            " FROM PDD_ORDER O JOIN PDD_ITEM I ON I.CORPNO=O.CORPNO AND I.DJLX=O.DJLX AND I.DJBH=O.DJBH"
            " WHERE O.CORPNO=0 AND O.DJLX=172 AND O.LINK_DJBH='KB' GROUP BY 1, 2),"
            " D AS (SELECT C.HW, C.ID, COALESCE(K.PIECES, 0) - C.QUANTITY AS QUANTITY,"
            " CASE WHEN COALESCE(K.PIECES, 0) = 0 THEN -C.AMOUNT"
            " ELSE USER_ROUND(C.AMOUNT * (K.PIECES - C.QUANTITY) / C.QUANTITY) END AS AMOUNT"
            " FROM CURRENTS C LEFT JOIN K ON K.ID=C.ID AND K.HW=C.HW WHERE C.CORPNO=0 AND C.STORENO=34),"
            " J AS (INSERT INTO STOCK_JOURNAL (CORPNO, DJLX, DJBH, ITEMNO, STOCK_CORPNO, STORENO, HW, ID, QUANTITY,"
            " AMOUNT) SELECT 0, 123, 'PLAIN', ROW_NUMBER() OVER (), 0, 34, HW, ID, QUANTITY, AMOUNT FROM D"
            " WHERE QUANTITY<>0 OR AMOUNT<>0 RETURNING HW, ID, QUANTITY, AMOUNT)"
            " UPDATE CURRENTS C SET QUANTITY=C.QUANTITY+J.QUANTITY, AMOUNT=C.AMOUNT+J.AMOUNT FROM J"
            " WHERE C.CORPNO=0 AND C.STORENO=34 AND C.HW=J.HW AND C.ID=J.ID"));
        plain.push_back(double(t.nsecsElapsed()) / 1e6);
        ASSERT_EQ(value(QStringLiteral("SELECT SUM(QUANTITY)::text || '|' || SUM(AMOUNT)::text AS V"
                                       " FROM CURRENTS WHERE CORPNO=0 AND STORENO=34")),
                  after);
        // Undoes the plain statement from the very rows it wrote, deleting them and subtracting
        // them from the stock, so the next round starts from the opening stock again.
        sql(QStringLiteral("WITH J AS (DELETE FROM STOCK_JOURNAL WHERE DJBH='PLAIN' RETURNING HW, ID, QUANTITY, AMOUNT)"
                           " UPDATE CURRENTS C SET QUANTITY=C.QUANTITY-J.QUANTITY, AMOUNT=C.AMOUNT-J.AMOUNT FROM J"
                           " WHERE C.CORPNO=0 AND C.STORENO=34 AND C.HW=J.HW AND C.ID=J.ID"));
    }
    std::printf("stock-taking of %d lines with %d count sheets, %d runs: first posting before any statistics"
                " %.1f ms\n",
                kGoods, kSheets, kRuns, unanalysed / 1e6);
    const RoundTimes anchor = RoundTimesOf(plain);
    const RoundTimes post = RoundTimesOf(posting);
    PrintSideBySide("posting", post, "plain SQL", anchor);
    PrintSideBySide("taking back", RoundTimesOf(takingBack), "plain SQL", anchor);
    // The limits apply only to the full size. Both are two seconds, the first in nanoseconds and
    // the second in milliseconds; the median keeps one slow round from failing the test.
    if (!BenchQuick()) {
        EXPECT_LT(unanalysed, 2'000'000'000LL);
        EXPECT_LT(post.median, 2000.0);
    }
}

} // namespace
