// A 20-row page and a 10,000-row read through OpenPagedQuery, timed next to
// the same statements through libpq alone; each warms up, then reports the
// fastest and the median of several rounds, the two taken in turn. Run by
// hand for the figures.
#include "foundation/ClientDataSet.h"
#include "foundation/tests/BenchMode.h"
#include "server/db/DbDataSets.h"
#include "server/tests/PlainLibpq.h"
#include "server/tests/PrivateClusterFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quendix::test {
namespace {

class QueryBench : public PrivateClusterTest
{
};

void report(const char *what, RoundTimes ours, RoundTimes plain)
{
    std::printf("%-22s OpenPagedQuery min %8.3f median %8.3f ms   libpq min %8.3f median %8.3f ms   ratio %5.2f\n",
                what, ours.min, ours.median, plain.min, plain.median,
                plain.median > 0 ? ours.median / plain.median : 0.0);
    std::fflush(stdout);
}

TEST_F(QueryBench, PagesAndLargeReads)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE GOODS (ID integer PRIMARY KEY, CODE varchar(20), NAME citext,"
                                   " PRICE numeric(18,4), MADE timestamp, NOTE text)"));
    db().ExecuteSql(QStringLiteral("INSERT INTO GOODS SELECT g, 'A' || g, '款号' || g, g / 7.0,"
                                   " TIMESTAMP '2020-01-01' + g * INTERVAL '1 minute', 'note ' || g"
                                   " FROM generate_series(1, 10000) g"));
    PlainLibpq plain(newConnection()->params());
    const QString sql = QStringLiteral("SELECT * FROM GOODS ORDER BY ID");

    const PairTimes page = TimeRoundsSideBySide(
        BenchSize(9, 2), BenchSize(200, 3),
        [&] {
            ClientDataSet out;
            OpenPagedQuery(db(), sql, 20, 3, out);
            ASSERT_EQ(out.RecordCount(), 20);
        },
        [&] { ASSERT_EQ(plain.query("SELECT * FROM (SELECT * FROM GOODS ORDER BY ID) q LIMIT 20 OFFSET 40"), 20); });
    report("20-row page", page.first, page.second);

    const PairTimes all = TimeRoundsSideBySide(
        BenchSize(9, 2), BenchSize(10, 1),
        [&] {
            ClientDataSet out;
            OpenPagedQuery(db(), sql, -1, -1, out);
            ASSERT_EQ(out.RecordCount(), 10000);
        },
        [&] { ASSERT_EQ(plain.query(sql.toUtf8()), 10000); });
    report("10,000-row read", all.first, all.second);
}

} // namespace
} // namespace quendix::test
