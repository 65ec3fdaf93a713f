/*
 * Checks preset prices, location cost, customer price levels and barcode numbering against rows in
 * the test database. The price tests share rows inserted once for the suite and log in to company
 * 11, whose rows these are. Levels and discounts are asked for twice, directly and from a script,
 * and both ways must agree. The barcode number tests keep their state in XTCS.BARCODE_NO, so they
 * set that counter before asking for a code and read it back to see whether a number was used up.
 */
#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/PriceRoutines.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>

using namespace quendix;
using quendix::test::LogIn;
using quendix::test::Sql;

namespace {

// Goes through text, not a double, so that 12.345 is compared exactly. The result is dereferenced
// unchecked: pass valid decimal text.
Decimal money(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// The rows stay in place after a test, so a test that adds rows of its own must use IDs that the
// others don't ask for.
class PriceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, CATNO) VALUES ('P1/RED/XL','p',5), ('P2/RED/XL','q',6),"
                           " ('NOPRICE/A/B','n',5)"));
        Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES"
                           " (11,'P1/RED/XL',40,60,99.5), (11,'P2/RED/XL',7.25,8,9)"));
        // Three states of a location: 3 holds 10 pieces worth 123.45, 4 is an empty row, and 5 has
        // an amount but no quantity.
        Sql(QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY, AMOUNT) VALUES"
                           " (11,1,3,'P1/RED/XL',10,123.45), (11,1,4,'P1/RED/XL',0,0), (11,1,5,'P1/RED/XL',0,12)"));
        // Customer 1: a goods row and a category row; customer 2: also an
        // all-categories row, which wins over the category's.
        Sql(QStringLiteral("INSERT INTO PFZK_SP (CORPNO, ID, CUSTNO, JB, DISCOUNT) VALUES (11,'P1/RED/XL',1,'一级',85.5)"));
        // P2 is in category 6, which has no row here, and the -1 row belongs to customer 2, so
        // customer 1 finds no category level for P2.
        Sql(QStringLiteral("INSERT INTO PFZK_SPFL (CORPNO, CATNO, CUSTNO, JB, DISCOUNT) VALUES"
                           " (11,5,1,'二级',90), (11,5,2,'三级',70), (11,-1,2,'四级',60)"));
    }
    void SetUp() override { LogIn(1, 11); }
    void TearDown() override { LogIn(1, 0); }
};

} // namespace

TEST_F(PriceTest, PresetPricesInTheOrderAsked)
{
    // The field name is accepted in lower case. One field gives a plain value; several, separated
    // by semicolons, give an array in the order asked, not in the order of the table's columns.
    EXPECT_EQ(GET_YDJ(11, QStringLiteral("jhdj1"), QStringLiteral("P1/RED/XL")).toDecimal(), money("40"));
    const Variant three = GET_YDJ(11, QStringLiteral("LSDJ1;JHDJ1;XSDJ1"), QStringLiteral("P1/RED/XL"));
    ASSERT_TRUE(three.isArray());
    EXPECT_EQ(three.array().element(0).toDecimal(), money("99.5"));
    EXPECT_EQ(three.array().element(1).toDecimal(), money("40"));
    EXPECT_EQ(three.array().element(2).toDecimal(), money("60"));
    // A style pattern answers the prices of its goods.
    EXPECT_EQ(GET_YDJ(11, QStringLiteral("XSDJ1"), QStringLiteral("P2/%")).toDecimal(), money("8"));
    // Goods without any price, and another company.
    EXPECT_EQ(GET_YDJ(11, QStringLiteral("LSDJ1"), QStringLiteral("NOPRICE/A/B")).toDecimal(), Decimal());
    // The price rows carry CORPNO 11, so company 12 gets zero for the same goods.
    EXPECT_EQ(GET_YDJ(12, QStringLiteral("LSDJ1"), QStringLiteral("P1/RED/XL")).toDecimal(), Decimal());
    // A quote in the ID is data, not SQL.
    EXPECT_EQ(GET_YDJ(11, QStringLiteral("LSDJ1"), QStringLiteral("X'); DROP TABLE CARGO; --")).toDecimal(), Decimal());
    // One valid field beside an unknown one does not help: the whole request is refused. The
    // message is compared too, hence the try block, and ADD_FAILURE catches the case where nothing
    // is thrown.
    try {
        GET_YDJ(11, QStringLiteral("JHDJ1;PRICE"), QStringLiteral("P1/RED/XL"));
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("去得预订价出错，传入的字段参数非法"));
    }
}

TEST_F(PriceTest, AGoodsCodeIsMatchedExactlyAndAStyleLiterally)
{
    // Two styles that differ in one character, with different prices: a wildcard or escape taken
    // from the ID would hit one of them and show up as 5 or 6 instead of 0.
    Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES"
                       " (11,'Q1/R/S',5,5,5), (11,'QA/R/S',6,6,6)"));
    // Letter case is ignored, so q1/r/s finds 5. A closing /% asks for a style, so QA/% finds 6,
    // but the text before it is literal: Q_/% does not match Q1 or QA. A % elsewhere, as in
    // Q%/R/S, is an ordinary character.
    const struct {
        const char *id;
        const char *price;
    } cases[] = {
        {"Q\\1/R/S", "0"}, // no price of its own: not that of Q1/R/S
        {"q1/r/s", "5"},   {"Q_/%", "0"}, {"QA/%", "6"}, {"Q%/R/S", "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GET_YDJ(11, QStringLiteral("JHDJ1"), QString::fromUtf8(c.id)).toDecimal(), money(c.price)) << c.id;
}

TEST_F(PriceTest, LocationCost)
{
    const QString id = QStringLiteral("P1/RED/XL");
    // Amount divided by quantity: 123.45 / 10 = 12.345. The preset purchase price of 40 is not
    // used while the location has stock.
    EXPECT_EQ(GetHWCostPrice(11, 3, 1, Decimal(), id), money("12.345"));
    EXPECT_EQ(GetHWCostPrice(11, 4, 1, Decimal(), id), money("40")); // empty row: preset purchase price
    EXPECT_EQ(GetHWCostPrice(11, 9, 1, Decimal(), id), money("40")); // no row
    EXPECT_EQ(GetHWCostPrice(11, 5, 1, Decimal(), id), Decimal());   // amount without quantity
    // With neither a location row nor a preset price to fall back on, the cost is zero.
    EXPECT_EQ(GetHWCostPrice(11, 9, 1, Decimal(), QStringLiteral("NOPRICE/A/B")), Decimal());
}

TEST_F(PriceTest, PriceLevelsAndDiscounts)
{
    // Type 1 reads the customer's row for the goods, type 2 the row for the category. A missing
    // row gives an empty level, while an unknown type gives the level 无; the discount is 0 in both
    // cases.
    struct Case {
        const char *id;
        int cust, type;
        const char *level;
        const char *discount;
    } cases[] = {
        {"P1/RED/XL", 1, 1, "一级", "85.5"}, // by goods
        {"P1/RED/XL", 1, 2, "二级", "90"},   // by the goods' category
        {"P1/RED/XL", 2, 2, "四级", "60"},   // the all-categories row wins
        {"P2/RED/XL", 1, 2, "", "0"},        // category without a row
        {"P2/RED/XL", 1, 1, "", "0"},
        {"P1/RED/XL", 1, 3, "无", "0"},      // another kind
    };
    for (const Case &c : cases) {
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(GET_PRICE_JB(id, c.cust, c.type), QString::fromUtf8(c.level)) << c.id << c.cust << c.type;
        EXPECT_EQ(GET_PRICE_JB_DISCOUNT(id, c.cust, c.type), money(c.discount)) << c.id << c.cust << c.type;
    }
}

TEST_F(PriceTest, ScriptsGetTheSameLevelsAndDiscounts)
{
    // Comes before the scripts are made, so that the two function names resolve when they run.
    registerPriceScriptFunctions();
    struct Case {
        const char *id;
        int cust, type;
    } cases[] = {{"P1/RED/XL", 1, 1}, {"P1/RED/XL", 2, 2}, {"P2/RED/XL", 1, 2}, {"P1/RED/XL", 1, 3}};
    for (const Case &c : cases) {
        const QString id = QString::fromUtf8(c.id);
        SCOPED_TRACE(c.id + std::to_string(c.cust) + std::to_string(c.type));
        // The same argument text serves both calls, for example ('P1/RED/XL', 1, 1); with its
        // closing semicolon.
        const QString call = QStringLiteral("('%1', %2, %3);").arg(id).arg(c.cust).arg(c.type);
        TQovScript script(QStringLiteral("价格"),
                          QStringLiteral("var jb = GET_PRICE_JB") + call
                              + QStringLiteral("var zk = GET_PRICE_JB_DISCOUNT") + call);
        ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
        // A var at the top level of a script becomes a property of the global object, which is how
        // the results are read back.
        const QJSValue global = script.Engine().globalObject();
        EXPECT_EQ(global.property(QStringLiteral("jb")).toString(), GET_PRICE_JB(id, c.cust, c.type));
        // A script number is a double, so the decimal is converted before comparing.
        EXPECT_EQ(global.property(QStringLiteral("zk")).toNumber(),
                  GET_PRICE_JB_DISCOUNT(id, c.cust, c.type).toDouble());
    }
}

// Weights of 3 and 1 alternate, with 3 on the last digit before the check digit. The flag is true
// for twelve digits and false for seven or eleven, which decides the weight of the first digit.
// For 400638133393 the sum is 20 + 3 * 23 = 89, and 1 brings it to 90.
TEST(BarcodeCheckDigit, PublishedExamples)
{
    EXPECT_EQ(BarcodeCheckDigit(QStringLiteral("400638133393"), true), 1); // EAN-13 4006381333931
    EXPECT_EQ(BarcodeCheckDigit(QStringLiteral("9638507"), false), 4);     // EAN-8 96385074
    EXPECT_EQ(BarcodeCheckDigit(QStringLiteral("03600029145"), false), 2); // UPC-A 036000291452
}

TEST(NextBarcode, CountsOnAndGivesValidCodes)
{
    // Reads the counter from the table at each call, so it shows what NextBarcode stored.
    const auto counter = [] {
        return GET_SQLFIELD(QStringLiteral("SELECT BARCODE_NO FROM XTCS WHERE CORPNO=0"), QStringLiteral("BARCODE_NO"))
            .toString();
    };
    Sql(QStringLiteral("UPDATE XTCS SET BARCODE_NO='1'"));
    QString code;
    // The counter holds the next number to give out: 1 goes into this code and 2 is stored.
    NextBarcode(QString(), 0, code);
    // "22", nine zeros and "1", then the check digit.
    EXPECT_EQ(code, QStringLiteral("220000000001") + QString::number(BarcodeCheckDigit(QStringLiteral("220000000001"), true)));
    EXPECT_EQ(counter(), QStringLiteral("2"));

    // The kinds share one counter: kind 1 takes 2 for an eight-digit code, kind 2 takes 3 for a
    // twelve-digit one, and 4 is left.
    NextBarcode(QString(), 1, code);
    ASSERT_EQ(code.size(), 8);
    EXPECT_EQ(code.left(7), QStringLiteral("2000002"));
    EXPECT_EQ(code.right(1).toInt(), BarcodeCheckDigit(code.left(7), false));
    NextBarcode(QString(), 2, code);
    EXPECT_EQ(code.left(11), QStringLiteral("20000000003"));
    EXPECT_EQ(code.size(), 12);
    EXPECT_EQ(counter(), QStringLiteral("4"));

    // "-1" starts kind 0 at 1; an unknown kind gives nothing.
    Sql(QStringLiteral("UPDATE XTCS SET BARCODE_NO='-1'"));
    NextBarcode(QString(), 0, code);
    EXPECT_EQ(code.left(12), QStringLiteral("220000000001"));
    // The code from the call before must be cleared, and no number is used up: the counter stays
    // at 2.
    NextBarcode(QString(), 7, code);
    EXPECT_TRUE(code.isEmpty());
    EXPECT_EQ(counter(), QStringLiteral("2"));

    // The default type "D" makes no code and leaves the counter.
    LogIn(1, 0);
    GetNewBarcode(code);
    EXPECT_TRUE(code.isEmpty());
    UpdateSession([](SessionValues &s) { s.PUB_BarcodeType = QStringLiteral("8"); });
    GetNewBarcode(code);
    EXPECT_EQ(code.left(7), QStringLiteral("2000002"));
    EXPECT_EQ(counter(), QStringLiteral("3"));
    // Logging in again puts the barcode type back to its default for the tests that follow.
    LogIn(1, 0);
}

TEST(NextBarcode, ACounterThatIsNoNumberIsReportedAndKept)
{
    Sql(QStringLiteral("UPDATE XTCS SET BARCODE_NO='12A'"));
    QString code;
    // Stays empty if nothing is thrown, so the comparison below fails in that case as well.
    QString error;
    try {
        NextBarcode(QString(), 0, code);
    } catch (const Exception &e) {
        error = e.message();
    }
    EXPECT_EQ(error, QStringLiteral("对不起，系统参数中的条码计数器“12A”不是数字"));
    EXPECT_TRUE(code.isEmpty());
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT BARCODE_NO FROM XTCS WHERE CORPNO=0"), QStringLiteral("BARCODE_NO"))
                  .toString(),
              QStringLiteral("12A"));
    // Leaves a numeric counter behind for later tests.
    Sql(QStringLiteral("UPDATE XTCS SET BARCODE_NO='1'"));
}

TEST(NextBarcode, TwoClientsNeverGetOneCode)
{
    Sql(QStringLiteral("UPDATE XTCS SET BARCODE_NO='100'"));
    // Read before the threads start, since they open connections of their own to the same server.
    const int port = GetServerPort();
    QStringList codes[2];
    // A transport of its own for each thread, made current for the scope, so that the two clients
    // compete for the counter over separate connections.
    const auto client = [port](QStringList &out) {
        ClientTransport transport;
        transport.ConnectServer(QStringLiteral("127.0.0.1"), port, 10, 1, 1, QString());
        ScopedCurrentTransport current(transport);
        for (int i = 0; i < 25; ++i) {
            QString code;
            NextBarcode(QString(), 0, code);
            out << code;
        }
        transport.DisconnectServer();
    };
    // Each thread fills its own list, and the lists are read after both joins, so they need no
    // lock.
    std::thread a(client, std::ref(codes[0]));
    std::thread b(client, std::ref(codes[1]));
    a.join();
    b.join();
    const QStringList all = codes[0] + codes[1];
    EXPECT_EQ(all.size(), 50);
    // A set drops duplicates: 50 entries from 50 codes mean that no number was given out twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 50);
}
