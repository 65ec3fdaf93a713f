// 1,000 OPEN_DATASET requests of a 20-row page and 1,000 GETVALUE requests
// to a real server over loopback, timed next to the same statements through
// libpq alone. Not a CTest test: run it by hand.
#include "client/core/ClientTransport.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "foundation/ClientDataSet.h"
#include "server/tests/PlainLibpq.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace quendix;

namespace {

void report(const char *what, double ours, double plain)
{
    std::printf("%-22s request %8.3f ms   libpq %8.3f ms   ratio %5.2f\n", what, ours, plain,
                plain > 0 ? ours / plain : 0.0);
    std::fflush(stdout);
}

TEST(TransportBench, RoundTripsOverLoopback)
{
    quendix::test::TestServer &server = quendix::test::SharedTestServer();
    ConnectServer(QStringLiteral("127.0.0.1"), server.port(), 30, 1, 1, QString());
    EXECSQL(QStringLiteral("CREATE TABLE BENCH_GOODS (ID integer PRIMARY KEY, CODE varchar(20), NAME citext,"
                           " PRICE numeric(18,4), MADE timestamp)"));
    EXECSQL(QStringLiteral("INSERT INTO BENCH_GOODS SELECT g, 'A' || g, '款号' || g, g / 7.0,"
                           " TIMESTAMP '2020-01-01' + g * INTERVAL '1 minute' FROM generate_series(1, 1000) g"));
    const auto direct = DbConnection::CreateDbConnection(DbTypePrivate(), server.server().context().dbSettings);
    quendix::test::PlainLibpq plain(direct->params());

    const QString sql = QStringLiteral("SELECT * FROM BENCH_GOODS ORDER BY ID");
    int key = 0;
    const double pageOurs = quendix::test::MeanMs(1000, [&] {
        ClientDataSet page;
        OPEN_DATASET(page, sql, 2);
        ASSERT_EQ(page.RecordCount(), RowsPerPage);
    });
    const double pagePlain = quendix::test::MeanMs(1000, [&] {
        ASSERT_EQ(plain.query("SELECT * FROM (SELECT * FROM BENCH_GOODS ORDER BY ID) q LIMIT 20 OFFSET 20"), 20);
    });
    report("OPEN_DATASET 20 rows", pageOurs, pagePlain);

    const double valueOurs = quendix::test::MeanMs(1000, [&] {
        key = key % 1000 + 1;
        ASSERT_FALSE(GETVALUE(QStringLiteral("BENCH_GOODS"), QStringLiteral("NAME"), QStringLiteral("ID"), {Variant(key)})
                         .isNull());
    });
    const double valuePlain = quendix::test::MeanMs(1000, [&] {
        key = key % 1000 + 1;
        ASSERT_EQ(plain.query("SELECT NAME FROM BENCH_GOODS WHERE ID = " + QByteArray::number(key)), 1);
    });
    report("GETVALUE", valueOurs, valuePlain);
    EXECSQL(QStringLiteral("DROP TABLE BENCH_GOODS"));
    DisconnectServer();
}

} // namespace
