// OPEN_DATASET requests of a 20-row page and GETVALUE requests to a real
// server over loopback, timed next to the same statements through libpq, each
// followed by one loopback round trip (the anchor: what the request cannot
// avoid). Each warms up, then reports the fastest, the median and the
// slowest of several rounds, ours and the anchor's taken in turn. Run by
// hand for the figures.
#include "client/core/ClientTransport.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "foundation/ClientDataSet.h"
#include "foundation/tests/BenchMode.h"
#include "server/tests/PlainLibpq.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace quendix;

namespace {

void report(const char *what, quendix::test::PairTimes t)
{
    quendix::test::PrintSideBySide(what, t.first, "libpq+loopback", t.second);
}

const int kRounds = quendix::test::BenchSize(9, 2);
const int kCalls = quendix::test::BenchSize(300, 3);

TEST(TransportBench, RoundTripsOverLoopback)
{
    quendix::test::TestServer &server = quendix::test::SharedTestServer();
    ConnectServer(QStringLiteral("127.0.0.1"), server.port(), 30, 1, 1, QString());
    server.ExecuteAsOwner(
        QStringLiteral("CREATE TABLE BENCH_GOODS (ID integer PRIMARY KEY, CODE varchar(20), NAME citext,"
                       " PRICE numeric(18,4), MADE timestamp)"));
    EXECSQL(QStringLiteral("INSERT INTO BENCH_GOODS SELECT g, 'A' || g, '款号' || g, g / 7.0,"
                           " TIMESTAMP '2020-01-01' + g * INTERVAL '1 minute' FROM generate_series(1, 1000) g"));
    const auto direct = DbConnection::CreateDbConnection(DbTypePrivate(), server.server().context().dbSettings);
    quendix::test::PlainLibpq plain(direct->params());

    const QString sql = QStringLiteral("SELECT * FROM BENCH_GOODS ORDER BY ID");
    int key = 0;
    quendix::test::LoopbackEcho echo;
    const quendix::test::RoundTimes loopback = quendix::test::TimeRounds(kRounds, kCalls, [&] { echo.roundTrip(); });
    std::printf("%-30s min %8.3f median %8.3f max %8.3f ms\n", "loopback round trip", loopback.min, loopback.median,
                loopback.max);
    const quendix::test::PairTimes page = quendix::test::TimeRoundsSideBySide(
        kRounds, kCalls,
        [&] {
            ClientDataSet out;
            OPEN_DATASET(out, sql, 2);
            ASSERT_EQ(out.RecordCount(), RowsPerPage);
        },
        [&] {
            ASSERT_EQ(plain.query("SELECT * FROM (SELECT * FROM BENCH_GOODS ORDER BY ID) q LIMIT 20 OFFSET 20"), 20);
            echo.roundTrip();
        });
    report("OPEN_DATASET 20 rows", page);

    const quendix::test::PairTimes value = quendix::test::TimeRoundsSideBySide(
        kRounds, kCalls,
        [&] {
            key = key % 1000 + 1;
            ASSERT_FALSE(
                GETVALUE(QStringLiteral("BENCH_GOODS"), QStringLiteral("NAME"), QStringLiteral("ID"), {Variant(key)})
                    .isNull());
        },
        [&] {
            key = key % 1000 + 1;
            ASSERT_EQ(plain.query("SELECT NAME FROM BENCH_GOODS WHERE ID = " + QByteArray::number(key)), 1);
            echo.roundTrip();
        });
    report("GETVALUE", value);
    server.ExecuteAsOwner(QStringLiteral("DROP TABLE BENCH_GOODS"));
    DisconnectServer();
}

} // namespace
