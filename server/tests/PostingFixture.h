#pragma once

#include "foundation/Exception.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbTransaction.h"
#include "server/tests/PrivateClusterFixture.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quendix::test {

// Stock, balances and what documents put on each other, one figure a line:
// taking a posting back must give exactly this again.
inline constexpr char kSnapshot[] =
    "SELECT * FROM ("
    " SELECT 'stock ' || corpno || '/' || storeno || '/' || hw || '/' || id || ' ' || quantity::float8 || '|'"
    "  || amount::float8 AS line FROM currents WHERE quantity <> 0 OR amount <> 0"
    " UNION ALL SELECT 'supplier ' || corpno || '/' || custno || ' ' || yfye::float8 || '|' || yufye::float8 || '|'"
    "  || qcyfkye::float8 || '|' || ysfpye::float8 FROM kesh"
    " UNION ALL SELECT 'customer ' || corpno || '/' || custno || ' ' || ysye::float8 || '|' || yusye::float8 || '|'"
    "  || qcyskye::float8 || '|' || ykfpye::float8 FROM cust"
    " UNION ALL SELECT 'source ' || djlx || '/' || djbh || ' ' || sfkje::float8 || '|' || skfpje::float8 || '|' || p2"
    "  || '|' || p3 FROM bscargo"
    " UNION ALL SELECT 'order line ' || djbh || '/' || itemno || ' ' || crksl::float8 FROM orderitm"
    " UNION ALL SELECT 'cost ' || djbh || '/' || itemno || ' ' || cb::float8 FROM ("
    "  SELECT djbh, itemno, cb FROM bscitems UNION ALL SELECT djbh, itemno, cb FROM ykd_item"
    "  UNION ALL SELECT djbh, itemno, cb FROM fhd_item UNION ALL SELECT djbh, itemno, cb FROM lsd_item) l"
    " UNION ALL SELECT 'order ' || djbh || ' ' || p1 FROM orders"
    " UNION ALL SELECT 'journal ' || count(*) FROM stock_journal) s ORDER BY line";

inline constexpr char kStockA[] = "SELECT quantity::float8 || '|' || amount::float8 FROM currents"
                                  " WHERE corpno = 1 AND storeno = 10 AND hw = -1 AND id = 'A'";
inline constexpr char kSupplier[] =
    "SELECT yfye::float8 || '|' || yufye::float8 || '|' || qcyfkye::float8 || '|' || ysfpye::float8"
    " FROM kesh WHERE corpno = 1 AND custno = 5";
inline constexpr char kCustomer[] =
    "SELECT ysye::float8 || '|' || yusye::float8 || '|' || qcyskye::float8 || '|' || ykfpye::float8"
    " FROM cust WHERE corpno = 1 AND custno = 7";
// Settled, invoiced, P2, P3 of a source.
#define SOURCE(djbh)                                                                                                   \
    "SELECT sfkje::float8 || '|' || skfpje::float8 || '|' || p2 || '|' || p3 FROM bscargo WHERE djbh = '" djbh "'"

// A user database from the delivered catalogue with one company's stores,
// goods and partners, and two posted documents: receipt R0 of 10 pieces of
// A worth 100 from supplier 5, and delivery D0 of 2 of them for 80 to
// customer 7. A is then 8 pieces worth 80 in store 10.
class PostingTest : public CatalogueSchemaTest
{
protected:
    void SetUp() override
    {
        CatalogueSchemaTest::SetUp();
        UserDatabase(db(), system(), catalogueSchema()).CreateUserDatabase(1, QString());
        // The routines' right checks, which the server installs at every start.
        SessionPrivileges::Apply(db());
        sql("INSERT INTO corp (corpno, description) VALUES (1, '一公司'), (2, '二公司');"
            "INSERT INTO allstore (corpno, storeno, description, treeno) VALUES (1, 10, '总仓', 1), (1, 11, '门店', 1),"
            " (2, 20, '二仓', 1);"
            // The stores of the posting user 3, as the staff window grants them.
            "INSERT INTO user_store (user_id, storeno, corpno) VALUES (3, 10, 1), (3, 11, 1), (3, 20, 2);"
            "INSERT INTO cargo (id, name, unittax) VALUES ('A', '衬衫', 1), ('B', '长裤', 1);"
            "INSERT INTO cargoprc (corpno, id, jhdj1, lsdj1) VALUES (1, 'B', 7, 20);"
            "INSERT INTO kesh (corpno, custno, company) VALUES (1, 5, '供应商');"
            "INSERT INTO cust (corpno, custno, company) VALUES (1, 7, '客户');"
            "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R0', 5, 10, 100),"
            " (1, 98, 'D0', 7, 10, 80);"
            "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 96, 'R0', 1, 'A', 10, "
            "100),"
            " (1, 98, 'D0', 1, 'A', 2, 80)");
        ASSERT_EQ(post(96, "R0"), QString());
        ASSERT_EQ(post(98, "D0"), QString());
    }

    // Statements separated by ";".
    void sql(const char *statements)
    {
        for (const QString &s : QString::fromUtf8(statements).split(u';', Qt::SkipEmptyParts))
            db().ExecuteSql(s);
    }
    QString text(const char *query) { return db().Query(QString::fromUtf8(query)).text(0, 0); }
    QStringList snapshot()
    {
        const DbResult r = db().Query(QString::fromLatin1(kSnapshot));
        QStringList out;
        for (int row = 0; row < r.rowCount(); ++row)
            out.append(r.text(row, 0));
        return out;
    }
    // Runs `held` in an open transaction of one session and `waiting` from a
    // second session, then commits the first a moment later: the second's
    // error text, empty when it went through.
    QString whileHeldOpen(const char *held, const char *waiting)
    {
        std::unique_ptr<DbConnection> first = newConnection();
        first->Open();
        first->ExecuteSql(QStringLiteral("BEGIN"));
        first->Query(QString::fromUtf8(held));
        QString error;
        std::thread other([this, waiting, &error] {
            try {
                std::unique_ptr<DbConnection> c = newConnection();
                c->Open();
                c->Query(QString::fromUtf8(waiting));
            } catch (const Exception &e) {
                error = e.message();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first->ExecuteSql(QStringLiteral("COMMIT"));
        other.join();
        return error;
    }
    // Posts (1) or takes back (-1) as user 3; the refusal's text, empty when done.
    QString post(int djlx, const char *djbh, int direction = 1)
    {
        try {
            // A savepoint inside a case's transaction, so a refusal undoes
            // only itself.
            DbTransaction unit(db());
            const DbResult r = db().Query(QStringLiteral("SELECT user_execdj(1, $1, $2, $3, 3)"),
                                          {Variant(QString::fromUtf8(djbh)), Variant(djlx), Variant(direction)});
            if (r.value(0, 0).toInt64() != 0)
                return QStringLiteral("answer ") + r.text(0, 0);
            unit.commit();
            return QString();
        } catch (const Exception &e) {
            return e.message();
        }
    }
};

} // namespace quendix::test
