// Each shipped query's first page with its default conditions, on a company
// of 1,000,000 goods lines in 100,000 documents over two years (to the
// current month, which the default date ranges cover). Prints each query's
// time and rows, the slowest first: the first run on a cold cache, and
// again once its tables are read, which is the time held to 2 s. Run by
// hand for the figures: catalogue_queries_bench.
#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryTextExpander.h"
#include "client/widgets/tests/SharedServerConnection.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/tests/BenchMode.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quendix::test {
namespace {

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedServerConnection);

// 100,000 documents of 10 lines each make the 1,000,000 goods lines. The date formula divides by
// this count, so the documents span the whole period at either size.
const int kDocuments = BenchSize(100000, 200);
constexpr int kLinesEach = 10;
const int kGoods = BenchSize(5000, 200);
constexpr int kPage = 50;
constexpr double kLimitMs = 2000.0;

void owner(const QString &sql)
{
    SharedTestServer().ExecuteAsOwner(sql);
}

// Documents of the kinds the queries read, dated evenly over the two years
// up to today; their lines are in the journal and the stock as a posting
// would leave them.
void makeHistory()
{
    // The SQL adds whole days to this date by integer division: of 100,000 documents, number 1
    // gets 1 * 730 / 100000 = 0 days and the last one 730.
    const QString first = QDate::currentDate().addYears(-2).toString(Qt::ISODate);
    owner(
        QStringLiteral("INSERT INTO corp (corpno, description) VALUES (1, '一公司') ON CONFLICT (corpno) DO NOTHING"));
    owner(QStringLiteral("INSERT INTO allstore (corpno, storeno, description, treeno, up_no)"
                         " SELECT 1, s, '库房' || s, 1, -1 FROM generate_series(10, 19) s"));
    owner(QStringLiteral("INSERT INTO cargrcat (catno, description, up_no, treeno)"
                         " SELECT c, '分类' || c, -1, 1 FROM generate_series(1, 20) c"));
    // The doubled percent signs become the SQL modulo after arg has filled its placeholders. g %
    // 20 + 1 keeps the category within the 20 made above, so goods 20 falls into category 1.
    owner(QStringLiteral("INSERT INTO cargo (id, name, unitname, unittax, catno, lowlimit, uplimit)"
                         " SELECT 'G' || lpad(g::text, 5, '0'), '商品' || g, '件', 1, g %% 20 + 1, 10, 500"
                         " FROM generate_series(1, %1) g")
              .arg(kGoods)
              .replace(QStringLiteral("%%"), QStringLiteral("%")));
    owner(QStringLiteral(
        "INSERT INTO kesh (corpno, custno, company) SELECT 1, k, '供应商' || k FROM generate_series(1, 200) k"));
    owner(QStringLiteral(
        "INSERT INTO cust (corpno, custno, company) SELECT 1, k, '客户' || k FROM generate_series(1, 500) k"));
    // Types in proportion: receipts, deliveries, their returns, other issues and receipts.
    owner(
        QStringLiteral(
            "INSERT INTO bscargo (corpno, djlx, djbh, state, orderdate, custno, storeno, p_s, zdr, subtotal, quantity)"
            " SELECT 1, t.djlx, 'B' || lpad(d::text, 7, '0'), 1, DATE '%1' + (d * 730 / %2) * INTERVAL '1 day',"
            "  CASE WHEN t.djlx IN (96, 97) THEN d %% 200 + 1 WHEN t.djlx IN (98, 99) THEN d %% 500 + 1 END,"
            "  10 + d %% 10, 1, 1, 0, 0"
            " FROM generate_series(1, %2) d, LATERAL (SELECT CASE d %% 20 WHEN 0 THEN 97 WHEN 1 THEN 99 WHEN 2 THEN 120"
            "  WHEN 3 THEN 121 WHEN 4 THEN 121 ELSE CASE WHEN d %% 20 < 10 THEN 96 ELSE 98 END END AS djlx) t")
            .arg(first)
            .arg(kDocuments)
            .replace(QStringLiteral("%%"), QStringLiteral("%")));
    owner(QStringLiteral("INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, spmc, quantity, price, amount, hw, cb)"
                         " SELECT h.corpno, h.djlx, h.djbh, i, 'G' || lpad(((substr(h.djbh, 2)::int * 7 + i * 131)"
                         " %% %1 + 1)::text, 5, '0'), '', 1 + i %% 3, 10, 10 * (1 + i %% 3), -1, 10"
                         " FROM bscargo h, generate_series(1, %2) i")
              .arg(kGoods)
              .arg(kLinesEach)
              .replace(QStringLiteral("%%"), QStringLiteral("%")));
    // The headers went in with zeros because their totals come from the lines; ten lines add up to
    // 20 pieces and 200. Joining on djbh alone is enough, since each number belongs to one
    // document whatever its type.
    owner(QStringLiteral("UPDATE bscargo h SET subtotal = s.a, quantity = s.q FROM (SELECT djbh, sum(amount) a,"
                         " sum(quantity) q FROM bscitems GROUP BY djbh) s WHERE s.djbh = h.djbh"));
    // Types 96, 99 and 121 add to the stock and the others take from it, so a delivery line of 2
    // pieces is booked as -2 and -20. The store stands on the header, hence the join.
    owner(QStringLiteral(
        "INSERT INTO stock_journal (corpno, djlx, djbh, itemno, stock_corpno, storeno, hw, id, quantity,"
        " amount, cb) SELECT l.corpno, l.djlx, l.djbh, l.itemno, 1, h.storeno, -1, l.id,"
        " CASE WHEN l.djlx IN (96, 99, 121) THEN 1 ELSE -1 END * l.quantity,"
        " CASE WHEN l.djlx IN (96, 99, 121) THEN 1 ELSE -1 END * l.amount, NULL"
        " FROM bscitems l JOIN bscargo h ON h.corpno = l.corpno AND h.djlx = l.djlx AND h.djbh = l.djbh"));
    owner(QStringLiteral(
        "INSERT INTO currents (corpno, storeno, hw, id, quantity, amount) SELECT stock_corpno, storeno,"
        " hw, id, sum(quantity), sum(amount) FROM stock_journal GROUP BY stock_corpno, storeno, hw, id"));
    // A fixed 10,000 rows, even numbers as 106 and odd ones as 107. Partner numbers stop at 200 so
    // that they exist among the 200 suppliers as well as the 500 customers.
    owner(QStringLiteral("INSERT INTO sfk_order (corpno, djlx, djbh, state, orderdate, custno, subtotal)"
                         " SELECT 1, CASE WHEN d %% 2 = 0 THEN 106 ELSE 107 END, 'S' || lpad(d::text, 6, '0'), 1,"
                         " DATE '%1' + (d * 730 / 10000) * INTERVAL '1 day', d %% 200 + 1, 100"
                         " FROM generate_series(1, 10000) d")
              .arg(first)
              .replace(QStringLiteral("%%"), QStringLiteral("%")));
    // As a running system has it: vacuumed, so no query shares the disk with
    // the vacuum of the new rows.
    owner(QStringLiteral("VACUUM ANALYZE"));
}

TEST(ShippedQueriesBench, FirstPageOfEachQueryWithItsDefaults)
{
    QElapsedTimer made;
    made.start();
    makeHistory();
    std::printf("history of %d documents, %d lines made in %.1f s\n", kDocuments, kDocuments * kLinesEach,
                made.elapsed() / 1000.0);
    // Company 1 and user 1 match the corpno, p_s and zdr the documents were made with.
    UpdateSession([](SessionValues &v) {
        v.PUB_UserId = 1;
        v.PUB_RightsUserId = 1;
        v.PUB_CORPNO = 1;
    });
    ClientDataSet list;
    OPEN_READONLY_DATASET(
        list, QStringLiteral("SELECT QUERYNO, QUERYNAME FROM MASTER.USERQUERYS WHERE DLFS = 1 ORDER BY QUERYNO"), true);
    struct Timing {
        int query;
        QString name;
        // Time of the first run, for information; sorting and the limit go by ms, the second run.
        double cold;
        double ms;
        int rows;
    };
    std::vector<Timing> times;
    for (list.First(); !list.Eof(); list.Next()) {
        const int query = list.FieldByName(u"QUERYNO").AsInteger();
        try {
            QueryTextExpander q(query, {});
            // The page limit goes around the expanded text, which therefore has to stand as a
            // subselect. A query that groups or sorts may still work through all its data before
            // the 50 rows come out.
            const QString sql =
                QStringLiteral("SELECT * FROM (") + q.Expand() + QStringLiteral(") q LIMIT ") + QString::number(kPage);
            double ms[2] = {};
            int rows = 0;
            // Both rounds send the same text with a fresh timer and dataset; the first fills the
            // caches, the second gives the time that is judged.
            for (double &run : ms) {
                QElapsedTimer timer;
                timer.start();
                ClientDataSet page;
                OPEN_READONLY_DATASET(page, sql);
                run = timer.nsecsElapsed() / 1e6;
                rows = page.RecordCount();
            }
            times.push_back({query, list.FieldByName(u"QUERYNAME").AsString(), ms[0], ms[1], rows});
            // A slow one shows where its time goes.
            if (ms[1] >= kLimitMs && !BenchQuick()) {
                // EXPLAIN ANALYZE executes the statement once more, so only slow queries at full
                // size pay for it. The plan comes back as rows of one text column.
                ClientDataSet plan;
                OPEN_READONLY_DATASET(plan, QStringLiteral("EXPLAIN ANALYZE ") + sql);
                std::printf("plan of %d:\n", query);
                for (plan.First(); !plan.Eof(); plan.Next())
                    std::printf("  %s\n", qPrintable(plan.Fields(0).AsString()));
            }
        } catch (const Exception &e) {
            // A failing query is reported and left out of the table, and the loop goes on with the
            // next.
            ADD_FAILURE() << "query " << query << ": " << e.message().toStdString();
        }
    }
    std::sort(times.begin(), times.end(), [](const Timing &a, const Timing &b) { return a.ms > b.ms; });
    for (const Timing &t : times)
        std::printf("%5d %-16s %9.1f ms (first %9.1f ms) %5d rows\n", t.query, qPrintable(t.name), t.ms, t.cold,
                    t.rows);
    std::fflush(stdout);
    // The limit counts at full size only, and is checked after the printing, so the figures are
    // out before any failure.
    if (!BenchQuick()) {
        for (const Timing &t : times)
            EXPECT_LT(t.ms, kLimitMs) << "query " << t.query;
    }
}

} // namespace
} // namespace quendix::test
