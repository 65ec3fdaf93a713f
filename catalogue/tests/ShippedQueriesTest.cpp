/*
 * Checks what the shipped queries return against a small business history whose figures can be
 * worked out by hand. The history is posted once and shared, the session is set before each test,
 * and the tests post nothing themselves, so they do not depend on each other's order. Conditions
 * travel as text into the query expander, which opens the result in a dataset the test then walks.
 * Some expectations are fixed numbers; others compare a query with the balances the postings left
 * in the tables, so a change to the history moves both kinds.
 */
#include "BusinessHistory.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryTextExpander.h"
#include "client/widgets/tests/SharedServerConnection.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "server/tests/TestServer.h"
#include "ShippedQueryNumbers.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include <cmath>
#include <memory>

namespace quendix::test {
namespace {

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedServerConnection);

// The shipped queries against the business history, as user 1 of company 1.
class ShippedQueries : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A repeated run in the same process enters the suite setup again, and without this flag
        // it would insert and post the documents twice. It is set before the loop, so a history
        // that broke off halfway is not started over either.
        static bool posted = false;
        if (posted)
            return;
        posted = true;
        // The order of the array matters: master data and documents have to be in before the
        // postings at its end work on them. The text holds Chinese names, hence UTF-8.
        for (const char *statement : kBusinessHistory)
            SharedTestServer().ExecuteAsOwner(QString::fromUtf8(statement));
    }
    void SetUp() override
    {
        UpdateSession([](SessionValues &v) {
            v.PUB_UserId = 1;
            v.PUB_RightsUserId = 1;
            v.PUB_CORPNO = 1;
        });
    }

    // Each parameter is one condition written as name=value, and an empty list leaves the
    // defaults. The caller owns the dataset, which outlives the temporary expander; an exception
    // from expanding or opening passes through to the caller.
    static std::unique_ptr<ClientDataSet> rows(int query, const QStringList &parameters)
    {
        auto out = std::make_unique<ClientDataSet>();
        QueryTextExpander(query, parameters).Open(*out);
        return out;
    }
    // Walks the dataset to its end and leaves it there, so a caller that reads rows afterwards has
    // to position it again. No rows give 0.
    static double total(ClientDataSet &d, const char *field)
    {
        double sum = 0;
        for (d.First(); !d.Eof(); d.Next())
            sum += d.FieldByName(QString::fromLatin1(field)).AsFloat();
        return sum;
    }
    // The statement has to name its one result column F.
    static double figure(const char *sql)
    {
        return GET_SQLFIELD(QString::fromUtf8(sql), QStringLiteral("F")).toDouble();
    }
};

// The history has fixed dates in 2026 while the default ranges follow the calendar, so without
// this condition the expected figures would depend on the day of the run.
const QString kAll = QStringLiteral("OrderDate=ALL");

} // namespace

// Whatever a user leaves at its default, the query runs.
TEST_F(ShippedQueries, EveryQueryExpandsAndRunsWithItsDefaultConditions)
{
    const QStringList numbers = shippedQueries();
    // An empty or shortened list would let the loop below pass without testing much.
    ASSERT_GE(numbers.size(), 69);
    for (const QString &n : numbers) {
        try {
            rows(n.toInt(), {});
        } catch (const Exception &e) {
            ADD_FAILURE() << "query " << n.toStdString() << ": " << e.message().toStdString();
        }
    }
}

// One case per query: the conditions a user or a calling window sets, the
// rows and the total of one column the history gives.
TEST_F(ShippedQueries, EachQueryGivesTheFiguresOfTheHistory)
{
    struct Case {
        int query;
        QStringList parameters;
        int rows;
        const char *field; // nullptr: rows only
        // Purchases net to 180 (200 received less 20 returned), sales to 60 (80 less 20), and the
        // retail bill is 30. At tag prices the net purchases are 10 * 35 + 4 * 60 = 590, which
        // makes the discount 590 - 180 = 410. The tax of 29.0598 is the 17 percent contained in
        // the invoice's 200: 200 * 17 / 117.
        double total;
    };
    const QString a = QStringLiteral("ID_Value.Text=A");
    const QString corp = QStringLiteral("CORPNO_Value.Bak_Text=1");
    // Stock is valued at cost, 10 for A and 20 for B. What comes in is 20 opening, 200 by R1, 10
    // by T1 and 20 by M1 into store 11, together 250 in 5 rows. What goes out is 40 by D1, 20 by
    // B1, 20 by M1, 10 by L1, 10 by K1 and 20 by O1, together 120 in 6 rows. The 130 left are 120
    // in store 10 and 10 in store 11.
    const Case cases[] = {
        // Document lists.
        {2003, {kAll}, 1, "SUBTOTAL", 50},
        // Returns count negative.
        {2004, {kAll}, 2, "SUBTOTAL", 180},
        {2004, {kAll, QStringLiteral("DJLX_Value.Text=97")}, 1, "SUBTOTAL", -20},
        {2010, {kAll}, 0, nullptr, 0},
        {2011, {kAll, QStringLiteral("CustNo_Value.Text=7")}, 2, "SFKJE", 50},
        {2126, {kAll}, 0, nullptr, 0},
        {2026, {QStringLiteral("VipNo_Value.Text=V001"), kAll}, 1, "SUBTOTAL", 30},
        // The card file and its ledger: the top-up and the bill's spend row.
        {2025, {}, 1, "SUBTOTAL", 100},
        {2109, {QStringLiteral("Djbh_Value.Text=V001")}, 2, "XFJE", 100},
        {2109, {QStringLiteral("Djbh_Value.Text=V001"), QStringLiteral("Kind_Value.ItemIndex=4")}, 1, "XFJE", 0},
        {2027, {kAll}, 0, nullptr, 0},
        {2028, {kAll}, 0, nullptr, 0},
        {2029, {kAll}, 1, "QUANTITY", 1},
        {2030, {kAll}, 0, nullptr, 0},
        {2032, {kAll, QStringLiteral("StoreNo_Value.Bak_Text=10")}, 1, "QUANTITY", 2},
        {2034, {kAll}, 0, nullptr, 0},
        {2082, {kAll}, 1, nullptr, 0},
        {2038, {kAll}, 0, nullptr, 0},
        {2081, {a}, 1, "XSDJ1", 20},
        // A document's settlements and invoices, opened from the document:
        // they count whatever the date range says.
        {2005, {QStringLiteral("Link_ODjbh_Value.Text=R1"), corp}, 1, "AMOUNT", 100},
        {2006, {QStringLiteral("Link_ODjbh_Value.Text=R1"), corp}, 1, "AMOUNT", 200},
        {2012, {QStringLiteral("Link_ODjbh_Value.Text=D1"), corp}, 1, "AMOUNT", 50},
        {2013, {QStringLiteral("Link_ODjbh_Value.Text=D1"), corp}, 0, nullptr, 0},
        {2005, {QStringLiteral("Link_ODjbh_Value.Text=B1"), corp}, 0, nullptr, 0},
        // Goods, partners, people, departments, categories, companies, months.
        {2039, {kAll}, 2, "AMOUNT", 180},
        {2040, {kAll, a}, 1, "PROFIT", 30},
        {2042, {kAll}, 1, "AMOUNT", 30},
        {2045, {kAll}, 1, "AMOUNT", 180},
        {2046, {kAll}, 1, "AMOUNT", 60},
        {2052, {kAll, QStringLiteral("P_S_Value.Bak_Text=3")}, 1, "AMOUNT", 180},
        {2053, {kAll}, 1, "COST", 30},
        {2054, {kAll}, 1, "AMOUNT", 30},
        {2055, {kAll}, 1, "AMOUNT", 30},
        {2056, {kAll}, 1, "AMOUNT", 30},
        {2063, {kAll}, 1, "AMOUNT", 180},
        {2064, {kAll}, 1, "AMOUNT", 60},
        {2121, {kAll}, 2, "AMOUNT", 180},
        {2122, {kAll, QStringLiteral("CATNO_Value.Bak_Text=12")}, 0, nullptr, 0},
        {2123, {kAll}, 1, "QUANTITY", 1},
        {2087, {kAll}, 1, "AMOUNT", 60},
        {2088, {kAll}, 1, "AMOUNT", 30},
        {2117, {kAll}, 1, "AMOUNT", 60},
        {2118, {kAll}, 1, "AMOUNT", 30},
        {2073, {kAll}, 1, "AMOUNT", 30},
        {2074, {kAll}, 2, "AMOUNT", 60},
        {2092, {kAll}, 2, "DISCOUNT_AMOUNT", 410},
        {2093, {kAll}, 1, "LIST_AMOUNT", 105},
        {2094, {kAll}, 1, "DISCOUNT_AMOUNT", 5},
        {2120, {kAll}, 1, "CLOSE_QUANTITY", 3},
        // Details, as the goods-line popups open them.
        {2058, {a, corp, kAll, QStringLiteral("CustNo_Value.Text=7")}, 2, "AMOUNT", 60},
        {2059, {QStringLiteral("ID_Value.Text=B"), corp, kAll}, 2, "QUANTITY", 4},
        {2060, {kAll}, 1, "COST", 10},
        {2114, {kAll}, 2, "AMOUNT", 60},
        {2115, {kAll, QStringLiteral("CustNo_Value.Text=5")}, 3, "AMOUNT", 180},
        {2061, {kAll}, 1, "SUBTOTAL", 50},
        {2062, {kAll}, 1, "SUBTOTAL", 100},
        // Stock now, at a date, by store and category, alarms, movements.
        {2051, {a, corp, QStringLiteral("CORPNO_Value.Text=一公司")}, 2, "QUANTITY", 7},
        {2069, {QStringLiteral("StoreNo_Value.Bak_Text=10")}, 2, "AMOUNT", 120},
        {2124, {}, 2, "QUANTITY", 10},
        {2110, {QStringLiteral("StoreNo_Value.Bak_Text=10"), QStringLiteral("OrderDate=MAX")}, 2, "AMOUNT", 120},
        {2110,
         {QStringLiteral("StoreNo_Value.Bak_Text=10"), QStringLiteral("OrderDate_Value.DateTime=2026-01-11 00:00:00"),
          a},
         1,
         "QUANTITY",
         8},
        {2116, {}, 2, "DIFFERENCE", 2},
        {2043, {kAll}, 3, "CLOSE_AMOUNT", 130},
        {2057, {a, corp, QStringLiteral("StoreNo_Value.Bak_Text=10"), kAll}, 6, "OUT_QUANTITY", 7},
        {2111, {kAll}, 11, "AMOUNT", 130},
        {2112, {kAll}, 6, "AMOUNT", 120},
        {2113, {kAll}, 5, "AMOUNT", 250},
        // Balances and statements.
        {2047, {}, 1, "BALANCE", 10},
        {2048, {}, 1, "BALANCE", 80},
        {2049, {kAll}, 1, "TAX", 29.0598},
        {2075, {kAll}, 3, "CREDIT", 120},
        {2076, {kAll, QStringLiteral("CustNo_Value.Text=7")}, 3, "DEBIT", 80},
        {2091, {QStringLiteral("OrderDate_Value.DateTime=2026-02-20 00:00:00")}, 1, "AGE60", 10},
        {2201, {kAll}, 1, "REST", 5},
        {2070, {kAll, QStringLiteral("CZNR_Value.Text=R1")}, 1, nullptr, 0},
    };
    QMap<int, bool> covered;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "query " << c.query << " " << c.parameters.join(u' ').toStdString());
        // Marked before the query runs, so one that throws is not also reported as having no case.
        covered.insert(c.query, true);
        std::unique_ptr<ClientDataSet> d;
        try {
            d = rows(c.query, c.parameters);
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
            // After an exception d is still null and must not be read below.
            continue;
        }
        EXPECT_EQ(d->RecordCount(), c.rows);
        if (c.field) {
            // Half a unit of the fourth decimal: 29.0598 passes whether the query rounds the tax
            // or returns 29.05983.
            EXPECT_NEAR(total(*d, c.field), c.total, 0.00005);
        }
    }
    // Makes a newly shipped query fail here until it gets a case above.
    for (const QString &n : shippedQueries())
        EXPECT_TRUE(covered.contains(n.toInt())) << "query " << n.toStdString() << " has no case";
}

// Every goods line: opening + in - out = closing, and the closing stock of
// the whole history is the stock the postings left.
TEST_F(ShippedQueries, PurchaseSalesStockAddsUpOnEveryLine)
{
    // The second range starts after R1 and D1, so their effect has to move into the opening
    // columns. Both ranges reach past O1 of 02-15, the last stock movement; an earlier end would
    // no longer close at the current stock.
    for (const QStringList &range : {QStringList{kAll},
                                     QStringList{QStringLiteral("OrderDate_Value1.DateTime=2026-01-11 00:00:00"),
                                                 QStringLiteral("OrderDate_Value2.DateTime=2026-02-28 23:59:59")}}) {
        std::unique_ptr<ClientDataSet> d = rows(2043, range);
        // One line for each store and goods: A in 10, A in 11 and B in 10.
        ASSERT_EQ(d->RecordCount(), 3);
        for (d->First(); !d->Eof(); d->Next()) {
            const auto v = [&d](const char *f) { return d->FieldByName(QString::fromLatin1(f)).AsFloat(); };
            EXPECT_DOUBLE_EQ(v("OPEN_QUANTITY") + v("IN_QUANTITY") - v("OUT_QUANTITY"), v("CLOSE_QUANTITY"));
            EXPECT_DOUBLE_EQ(v("OPEN_AMOUNT") + v("IN_AMOUNT") - v("OUT_AMOUNT"), v("CLOSE_AMOUNT"));
        }
        EXPECT_DOUBLE_EQ(total(*d, "CLOSE_QUANTITY"),
                         figure("SELECT sum(QUANTITY) AS F FROM CURRENTS WHERE CORPNO = 1"));
        EXPECT_DOUBLE_EQ(total(*d, "CLOSE_AMOUNT"), figure("SELECT sum(AMOUNT) AS F FROM CURRENTS WHERE CORPNO = 1"));
    }
    // From 01-11 on, A in 总仓 opens with what the first ten days left.
    std::unique_ptr<ClientDataSet> d =
        rows(2043,
             {QStringLiteral("OrderDate_Value1.DateTime=2026-01-11 00:00:00"),
              QStringLiteral("OrderDate_Value2.DateTime=2026-02-28 23:59:59"), QStringLiteral("ID_Value.Text=A"),
              QStringLiteral("StoreNo_Value.Bak_Text=10")});
    ASSERT_EQ(d->RecordCount(), 1);
    // 2 opening + 10 by R1 - 4 by D1 = 8. T1 then adds 1, M1 takes 2 and K1 takes 1, which closes
    // at 6.
    EXPECT_DOUBLE_EQ(d->FieldByName(u"OPEN_QUANTITY").AsFloat(), 8);
    EXPECT_DOUBLE_EQ(d->FieldByName(u"CLOSE_QUANTITY").AsFloat(), 6);
}

// The ledger's balance runs from the opening through every movement to
// the goods' stock.
TEST_F(ShippedQueries, TheLedgerRunsItsBalanceToTheStock)
{
    for (const QStringList &range : {QStringList{kAll},
                                     QStringList{QStringLiteral("OrderDate_Value1.DateTime=2026-01-11 00:00:00"),
                                                 QStringLiteral("OrderDate_Value2.DateTime=2040-12-31 00:00:00")}}) {
        std::unique_ptr<ClientDataSet> d = rows(2057, range);
        ASSERT_GT(d->RecordCount(), 0);
        // Kept by goods alone, because without a store condition the balance runs across the
        // stores: A ends at 7, 6 in one and 1 in the other. Goods without an opening row start
        // from the map's default of 0.
        QMap<QString, double> balance;
        QMap<QString, double> value;
        for (d->First(); !d->Eof(); d->Next()) {
            const QString id = d->FieldByName(u"ID").AsString();
            const auto v = [&d](const char *f) { return d->FieldByName(QString::fromLatin1(f)).AsFloat(); };
            const bool opening = d->FieldByName(u"DJLXNAME").AsString() == QStringLiteral("期初");
            // An opening row sets the starting point from its balance columns; adding its in and
            // out figures as well could count it twice.
            if (opening) {
                balance[id] = v("BALANCE_QUANTITY");
                value[id] = v("BALANCE_AMOUNT");
                continue;
            }
            balance[id] += v("IN_QUANTITY") - v("OUT_QUANTITY");
            value[id] += v("IN_AMOUNT") - v("OUT_AMOUNT");
            // Compared row by row, so the rows of one goods must also arrive in the order their
            // balance was built.
            EXPECT_DOUBLE_EQ(v("BALANCE_QUANTITY"), balance[id]) << id.toStdString();
            EXPECT_NEAR(v("BALANCE_AMOUNT"), value[id], 0.00005) << id.toStdString();
        }
        EXPECT_DOUBLE_EQ(balance.value(QStringLiteral("A")),
                         figure("SELECT sum(QUANTITY) AS F FROM CURRENTS WHERE CORPNO = 1 AND ID = 'A'"));
        EXPECT_DOUBLE_EQ(balance.value(QStringLiteral("B")),
                         figure("SELECT sum(QUANTITY) AS F FROM CURRENTS WHERE CORPNO = 1 AND ID = 'B'"));
    }
}

// A statement of account ends at the partner's balance, also when it
// starts with the balance brought forward.
TEST_F(ShippedQueries, AStatementClosesAtThePartnersBalance)
{
    struct Case {
        int query;
        const char *balance;
    };
    // The closing balances are 80 for supplier 5 and 10 for customer 7. No partner condition is
    // passed, so the last row is the right one only while the history has a single supplier and a
    // single customer with movements.
    const Case cases[] = {{2075, "SELECT YFYE AS F FROM KESH WHERE CORPNO = 1 AND CUSTNO = 5"},
                          {2076, "SELECT YSYE AS F FROM CUST WHERE CORPNO = 1 AND CUSTNO = 7"}};
    for (const Case &c : cases) {
        for (const QStringList &range :
             {QStringList{kAll},
              QStringList{QStringLiteral("OrderDate_Value1.DateTime=2026-01-11 00:00:00"),
                          QStringLiteral("OrderDate_Value2.DateTime=2040-12-31 00:00:00")}}) {
            SCOPED_TRACE(testing::Message() << "query " << c.query << " " << range.join(u' ').toStdString());
            std::unique_ptr<ClientDataSet> d = rows(c.query, range);
            ASSERT_GT(d->RecordCount(), 0);
            d->Last();
            EXPECT_DOUBLE_EQ(d->FieldByName(u"BALANCE").AsFloat(), figure(c.balance));
            d->First();
            const double first = d->FieldByName(u"DEBIT").AsFloat() - d->FieldByName(u"CREDIT").AsFloat();
            // Two entries mean the dated range. R1 of 01-05 and D1 of 01-10 lie before its start,
            // so 200 and 80 are brought forward in a first row of their own. Over all dates
            // nothing precedes the first document, and its own debit less credit is the balance.
            if (range.size() > 1) {
                EXPECT_EQ(d->FieldByName(u"DJLXNAME").AsString(), QStringLiteral("上期结余"));
                EXPECT_GT(d->FieldByName(u"BALANCE").AsFloat(), 0);
            } else {
                EXPECT_DOUBLE_EQ(d->FieldByName(u"BALANCE").AsFloat(), first);
            }
        }
    }
}

} // namespace quendix::test
