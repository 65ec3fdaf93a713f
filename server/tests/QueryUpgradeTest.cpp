/*
 * Builds a database with the present catalogue, turns it back into what an earlier catalogue would
 * have left, and starts the server on it again to see what the upgrade changes. The earlier query
 * texts are derived from the shipped ones by replacement and checked against the hashes the
 * catalogue lists before a server runs. Each version in the table gets its own folder and two
 * starts: the first makes the database and is stopped after the rows are altered, the second
 * upgrades it. The rows are then read over a direct owner connection, not through a client
 * session.
 */
#include "foundation/Exception.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/ShippedRows.h"
#include "server/db/DbConnection.h"
#include "server/QovServer.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <memory>
#include <utility>

using namespace quendix;

namespace {

// The header is looked for in the first row of a group alone. The result refers into `files`,
// which must outlive it; a query not found throws, so no caller gets a reference to nothing.
const ShippedRow &queryHeader(const CatalogueFiles &files, int query)
{
    for (const ShippedRowGroup &g : files.masterShipped) {
        const ShippedRow &row = g.rows.first();
        if (row.table == QStringLiteral("USERQUERYS") && row.values.value(QStringLiteral("QUERYNO")).toInt() == query)
            return row;
    }
    throw Exception(QStringLiteral("没有查询%1").arg(query));
}

// A database an earlier catalogue made: its queries as that catalogue
// shipped them or as its users changed them. The next start gives a query
// still holding a text shipped before this version's text and keeps the
// name its users gave it; a text or a column value they chose stays, and a
// version's column mends reach only a database from below that version.
TEST(QueryUpgradeTest, ADatabaseOfAnEarlierCatalogueGetsTheNewTextsAndKeepsItsUsersChanges)
{
    quendix::test::TestApplication();
    const CatalogueFiles files = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
    const QString shipped2093 = queryHeader(files, 2093).values.value(QStringLiteral("QUERYCHECKGS")).toString();
    // 2093 as catalogue 11, and 12 until its mend, shipped it: the cost of a
    // line from its CB, the list amount from the price after discount.
    const QString cost = QStringLiteral(
        "USER_ROUND(COALESCE(L.CB, 0) * COALESCE(L.QUANTITY, 0) * GREATEST(COALESCE(L.UNIT_TAX, 1), 1))");
    // If the shipped text no longer holds one of these passages, replace changes nothing there and
    // the hash check below fails, so the rebuilt text cannot drift unnoticed.
    QString earlier2093 = shipped2093;
    earlier2093.replace(QStringLiteral("USER_LINE_COST(L.CORPNO, L.DJLX, L.DJBH, L.ITEMNO, %1)").arg(cost), cost)
        .replace(QStringLiteral("USER_ROUND(COALESCE(L.LS_PRICE, 0) * COALESCE(L.QUANTITY, 0) * "
                                "GREATEST(COALESCE(L.UNIT_TAX, 1), 1))"),
                 QStringLiteral("USER_ROUND(COALESCE(L.PRICE, 0) * COALESCE(L.QUANTITY, 0))"));
    // 2012 as catalogue 10 shipped it: a header's figures on every line.
    const QString shipped2012 = queryHeader(files, 2012).values.value(QStringLiteral("QUERYCHECKGS")).toString();
    // For a header with YFK 100 and three lines the shipped text gives 100, 0, 0, since the first
    // line alone carries it; the text rebuilt here gives 100 on all three.
    QString earlier2012 = shipped2012;
    earlier2012.replace(
        QStringLiteral(
            "       CASE WHEN row_number() OVER (PARTITION BY H.CORPNO, H.DJLX, H.DJBH ORDER BY I.ITEMNO) = 1"
            " THEN H.YFK ELSE 0 END AS YFK,\n"
            "       CASE WHEN row_number() OVER (PARTITION BY H.CORPNO, H.DJLX, H.DJBH ORDER BY I.ITEMNO) = 1"
            " THEN H.QCJE ELSE 0 END AS QCJE,"),
        QStringLiteral("       H.YFK, H.QCJE,"));
    // A text shipped earlier is listed by its SHA-256, so the rebuilt texts must match byte for
    // byte, spaces and line ends included. Otherwise they would count as the users' own and stay.
    for (const auto &[query, earlier] : {std::pair{2093, earlier2093}, std::pair{2012, earlier2012}}) {
        ASSERT_TRUE(queryHeader(files, query)
                        .replaces.value(QStringLiteral("QUERYCHECKGS"))
                        .contains(QString::fromLatin1(
                            QCryptographicHash::hash(earlier.toUtf8(), QCryptographicHash::Sha256).toHex())))
            << query;
    }

    // A column a user set back to an earlier type after its mend keeps it.
    struct Case {
        int version;
        int goodsType; // 2039's ID, mended from 0 to 1 at 11
        int balanceType; // 2057's BALANCE_AMOUNT, mended from 0 to 4 at 12
        const char *pointsFormat; // 2109's XFJF, mended at 12
    } cases[] = {{10, 1, 4, "#,##0.00"}, {11, 0, 4, "#,##0.00"}, {12, 0, 0, "#,##0.##"}};
    // From 10 both steps run, so 0 becomes 1 for 2039 and 4 for 2057. From 11 the step of 11 is
    // past and 2039 keeps 0. From 12 neither runs and all three values stay as set.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        quendix::test::EngineTempDir dir;
        ASSERT_TRUE(dir.isValid());
        const ServerSettings settings = quendix::test::TestServerSettings(dir.path());
        const auto start = [&settings] {
            auto server = std::make_unique<QovServer>(settings);
            server->InitServer();
            return server;
        };
        // Reads the settings from the server's context, so it is called after StartServer, once
        // the engine runs.
        const auto owner = [](QovServer &server) {
            auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server.context().dbSettings);
            db->Open();
            return db;
        };
        {
            auto server = start();
            ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
            auto db = owner(*server);
            // The version stands in two tables, and both are set back so that they agree.
            db->ExecuteSql(QStringLiteral("UPDATE VERSION SET VERSION = $1"), {Variant(c.version)});
            db->ExecuteSql(QStringLiteral("UPDATE master.USERDATABASE SET U_VERSION = $1"), {Variant(c.version)});
            // Name and text of 2093 change together: the name is the users', the text a shipped
            // one, so the upgrade has to judge the two columns apart.
            db->ExecuteSql(QStringLiteral("UPDATE master.USERQUERYS SET QUERYNAME = '我的折扣', QUERYCHECKGS = $1"
                                          " WHERE DLFS = 1 AND QUERYNO = 2093"),
                           {Variant(earlier2093)});
            db->ExecuteSql(
                QStringLiteral("UPDATE master.USERQUERYS SET QUERYCHECKGS = $1 WHERE DLFS = 1 AND QUERYNO = 2012"),
                {Variant(earlier2012)});
            // 2094 gets a text of the users' own, and 2073 a type the upgrade must leave alone;
            // the other three take their values from before the mends.
            for (const char *s :
                 {"UPDATE master.USERQUERYS SET QUERYCHECKGS = 'SELECT 2 AS N' WHERE DLFS = 1 AND QUERYNO = 2094",
                  "UPDATE master.USERQUERYFIELD SET FIELDTYPE = 0 WHERE DLFS = 1 AND QUERYNO = 2039 AND FIELDEN = 'ID'",
                  "UPDATE master.USERQUERYFIELD SET FIELDTYPE = 0 WHERE DLFS = 1 AND QUERYNO = 2057"
                  " AND FIELDEN = 'BALANCE_AMOUNT'",
                  "UPDATE master.USERQUERYFIELD SET FIELDTYPE = 1 WHERE DLFS = 1 AND QUERYNO = 2073 AND FIELDEN = "
                  "'DAY'",
                  "UPDATE master.USERQUERYFIELD SET DISPLAYFORMAT = '#,##0.##' WHERE DLFS = 1 AND QUERYNO = 2109"
                  " AND FIELDEN = 'XFJF'"})
                db->ExecuteSql(QString::fromUtf8(s));
            // The connection closes before the stop, and the block ends the first server before a
            // second one opens the same folder.
            db->Close();
            EXPECT_TRUE(server->StopServer(false));
        }
        auto server = start();
        ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
        auto db = owner(*server);
        const auto text = [&db](const char *sql) { return db->Query(QString::fromUtf8(sql)).text(0, 0); };
        EXPECT_EQ(text("SELECT QUERYNAME FROM master.USERQUERYS WHERE DLFS = 1 AND QUERYNO = 2093"),
                  QStringLiteral("我的折扣"));
        // This holds from version 12 too: texts are matched by hash, whereas the column mends go
        // by version.
        EXPECT_EQ(text("SELECT QUERYCHECKGS FROM master.USERQUERYS WHERE DLFS = 1 AND QUERYNO = 2093"), shipped2093);
        EXPECT_EQ(text("SELECT QUERYCHECKGS FROM master.USERQUERYS WHERE DLFS = 1 AND QUERYNO = 2012"), shipped2012);
        EXPECT_EQ(text("SELECT QUERYCHECKGS FROM master.USERQUERYS WHERE DLFS = 1 AND QUERYNO = 2094"),
                  QStringLiteral("SELECT 2 AS N"));
        EXPECT_EQ(
            text("SELECT FIELDTYPE FROM master.USERQUERYFIELD WHERE DLFS = 1 AND QUERYNO = 2039 AND FIELDEN = 'ID'"),
            QString::number(c.goodsType));
        EXPECT_EQ(text("SELECT FIELDTYPE FROM master.USERQUERYFIELD WHERE DLFS = 1 AND QUERYNO = 2057"
                       " AND FIELDEN = 'BALANCE_AMOUNT'"),
                  QString::number(c.balanceType));
        EXPECT_EQ(
            text("SELECT FIELDTYPE FROM master.USERQUERYFIELD WHERE DLFS = 1 AND QUERYNO = 2073 AND FIELDEN = 'DAY'"),
            QStringLiteral("1"));
        EXPECT_EQ(text("SELECT DISPLAYFORMAT FROM master.USERQUERYFIELD WHERE DLFS = 1 AND QUERYNO = 2109"
                       " AND FIELDEN = 'XFJF'"),
                  QString::fromLatin1(c.pointsFormat));
        EXPECT_EQ(text("SELECT VERSION FROM VERSION"), QString::number(files.version));
        db->Close();
        EXPECT_TRUE(server->StopServer(false));
    }
}

} // namespace
