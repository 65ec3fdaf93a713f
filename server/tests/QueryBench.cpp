// A 20-row page and a 10,000-row read through OpenPagedQuery, timed next to
// the same statements through libpq alone; and one document's lines among
// 100,000 of ten companies, read by a clerk under the company policies next
// to the owner, whom they do not bind. Each warms up, then reports the
// fastest and the median of several rounds, the two taken in turn. Run by
// hand for the figures.
#include "foundation/ClientDataSet.h"
#include "foundation/tests/BenchMode.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbDataSets.h"
#include "server/db/SessionRoles.h"
#include "server/tests/PlainLibpq.h"
#include "server/tests/PrivateClusterFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quendix::test {
namespace {

class QueryBench : public PrivateClusterTest
{
};

// Built on the catalogue fixture because the row policies under measurement belong to bscitems, a
// catalogue table.
class DocumentLinesBench : public CatalogueSchemaTest
{ };

// The ratio is taken from the medians: 3 ms against 2 ms prints 1.50, so above 1 means
// OpenPagedQuery is slower. A plain median of 0 prints 0.00 in place of a division by zero.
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
    // The libpq side connects with the fixture's own parameters, so both sides read the same GOODS
    // table.
    PlainLibpq plain(newConnection()->params());
    const QString sql = QStringLiteral("SELECT * FROM GOODS ORDER BY ID");

    const PairTimes page = TimeRoundsSideBySide(
        BenchSize(9, 2), BenchSize(200, 3),
        [&] {
            ClientDataSet out;
            // Page 3 of 20 rows is rows 41 to 60, which the libpq side asks for as LIMIT 20 OFFSET
            // 40; change one and the other must follow.
            OpenPagedQuery(db(), sql, 20, 3, out);
            ASSERT_EQ(out.RecordCount(), 20);
        },
        [&] { ASSERT_EQ(plain.query("SELECT * FROM (SELECT * FROM GOODS ORDER BY ID) q LIMIT 20 OFFSET 40"), 20); });
    report("20-row page", page.first, page.second);

    const PairTimes all = TimeRoundsSideBySide(
        BenchSize(9, 2), BenchSize(10, 1),
        [&] {
            ClientDataSet out;
            // With -1 for both page arguments the whole result comes back, which the count of
            // 10,000 confirms.
            OpenPagedQuery(db(), sql, -1, -1, out);
            ASSERT_EQ(out.RecordCount(), 10000);
        },
        [&] { ASSERT_EQ(plain.query(sql.toUtf8()), 10000); });
    report("10,000-row read", all.first, all.second);
}

TEST_F(DocumentLinesBench, OneDocumentsLinesAsAClerkOfOneCompany)
{
    UserDatabase(db(), system(), catalogueSchema()).CreateUserDatabase(1, QString());
    SessionPrivileges::Apply(db());
    const int documents = BenchSize(200, 10);
    db().ExecuteSql(QStringLiteral("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (9, '二公司会计', 2, -1)"));
    // Ten companies times 200 documents times 50 lines makes 100,000 rows, or 5,000 with 10
    // documents. The same document numbers occur in every company, so CORPNO is needed to tell
    // them apart.
    db().ExecuteSql(
        QStringLiteral("INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount)"
                       " SELECT c, 96, 'D' || lpad(d::text, 4, '0'), i, 'A', 1, 10"
                       " FROM generate_series(1, 10) c, generate_series(1, $1) d, generate_series(1, 50) i"),
        {Variant(documents)});
    db().ExecuteSql(QStringLiteral("ANALYZE bscitems"));
    const auto clerk = DbConnection::CreateDbConnection(DbTypePrivate(), settings(), DbLogin::Ordinary);
    clerk->Open();
    // Ties the clerk's backend to user 9, and through that user to company 2. The pid is known
    // only after Open, hence the order.
    db().ExecuteSql(QStringLiteral("INSERT INTO ") + SessionUserTable()
                        + QStringLiteral(" (pid, userid) VALUES ($1, 9)"),
                    {Variant(clerk->BackendPid())});
    // The number is padded to four digits like lpad in the insert: 200 documents give 'D0100', 10
    // give 'D0005', both of which exist.
    const QString sql = QStringLiteral("SELECT * FROM BSCITEMS WHERE CORPNO = 2 AND DJLX = 96 AND DJBH = 'D%1'"
                                       " ORDER BY ITEMNO")
                            .arg(documents / 2, 4, 10, QLatin1Char('0'));
    const auto lines = [&](DbConnection &c) { ASSERT_EQ(c.Query(sql).rowCount(), 50); };
    const int rounds = BenchSize(9, 2);
    const int calls = BenchSize(300, 3);
    const PairTimes marked = TimeRoundsSideBySide(
        rounds, calls, [&] { lines(*clerk); }, [&] { lines(db()); });
    PrintSideBySide("one document's lines", marked.first, "owner", marked.second);

    // What the mark on the citext comparisons saves: the company's lines
    // scanned for the document's.
    auto admin = PrivateCluster::instance().adminConnection(DbName());
    admin->Open();
    // PostgreSQL may run a leakproof comparison before a row policy's own condition; one not so
    // marked has to wait until the policy has passed the row. Setting the mark takes a superuser,
    // hence the admin connection.
    const auto mark = [&](bool on) {
        for (const char *f : {"citext_eq", "citext_ne", "citext_lt", "citext_le", "citext_gt", "citext_ge"})
            admin->ExecuteSql(
                QStringLiteral("ALTER FUNCTION public.%1(public.citext, public.citext) %2")
                    .arg(QLatin1String(f), on ? QStringLiteral("LEAKPROOF") : QStringLiteral("NOT LEAKPROOF")));
    };
    mark(false);
    // Reopening gives the clerk a new backend that plans afresh, and its new pid needs its own row
    // in the session table.
    clerk->Close();
    clerk->Open();
    db().ExecuteSql(QStringLiteral("INSERT INTO ") + SessionUserTable()
                        + QStringLiteral(" (pid, userid) VALUES ($1, 9)"),
                    {Variant(clerk->BackendPid())});
    const PairTimes unmarked = TimeRoundsSideBySide(
        rounds, calls, [&] { lines(*clerk); }, [&] { lines(db()); });
    // The mark goes back on before the figures are printed, so the functions end as they were for
    // the first measurement.
    mark(true);
    PrintSideBySide("the same, comparison unmarked", unmarked.first, "owner", unmarked.second);
}

} // namespace
} // namespace quendix::test
