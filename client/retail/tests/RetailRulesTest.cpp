/*
 * Checks the retail calculations without a window or database: how a card and cash pay a bill, how
 * member discounts form a price, how a changed total is shared among the lines, and which names a
 * suspended bill may have. The cases are mostly tables of inputs and expected results, with
 * amounts compared as exact decimals. Card balances of -1 and missing optional rows stand for
 * values that are not there.
 */
#include "client/retail/RetailRules.h"
#include "client/retail/SuspendedBills.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace quendix;

namespace {

// The text must be a valid decimal, because the parsed result is used without a check.
Decimal d(const char *Text)
{
    return *Decimal::fromString(QString::fromLatin1(Text));
}

// Passing -1 for a discount or a balance means that the card has none. The type is always 3, so
// these cards never count as the cardless type -1.
RetailCardState card(const char *Number, const char *Discount, const char *Spend, const char *Points)
{
    RetailCardState c;
    c.number = QString::fromLatin1(Number);
    c.type = 3;
    c.discount = d(Discount);
    c.spend = d(Spend);
    c.pointsMoney = d(Points);
    return c;
}

TEST(RetailFigures, TheCardPaysFromStoredValueThenPointsMoneyNeverMoreThanDue)
{
    struct Case {
        const char *name;
        const char *amount;
        RetailCardState card;
        const char *tendered;
        const char *storedValue, *pointsMoney, *due, *change;
    };
    // In the second case 100 - 30 - 20 leaves 50 due, and 60 tendered gives 10 change. In the
    // sixth, points of 100 pay only the 70 that the stored value left open. A bill of returns
    // takes nothing from the card, so the -20 stays due in full.
    const Case cases[] = {
        {"no card", "100", RetailCardState{}, "120", "0", "0", "100", "20"},
        {"stored value and points", "100", card("C1", "-1", "30", "20"), "60", "30", "20", "50", "10"},
        {"stored value covers it all", "100", card("C1", "-1", "150", "20"), "", "100", "0", "0", "0"},
        {"points alone", "100", card("C1", "-1", "-1", "5"), "95", "0", "5", "95", "0"},
        {"points money above what is due", "30", card("C1", "-1", "-1", "50"), "", "0", "30", "0", "0"},
        {"stored value, then points up to the rest", "100", card("C1", "-1", "30", "100"), "", "30", "70", "0", "0"},
        {"a bill of returns", "-20", card("C1", "-1", "30", "10"), "-20", "0", "0", "-20", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text means that nothing has been tendered yet, which is different from
        // tendering 0; the change is then expected to be 0.
        const std::optional<Decimal> tendered = *c.tendered ? std::optional<Decimal>(d(c.tendered)) : std::nullopt;
        const RetailFigures f = ComputeRetailFigures(d("125"), d(c.amount), c.card, tendered);
        EXPECT_EQ(f.tagAmount, d("125"));
        // The saving is measured against the tag amount of 125, before any card payment: 25 for a
        // due amount of 100, and 145 for the bill of returns.
        EXPECT_EQ(f.saving, d("125") - d(c.amount));
        EXPECT_EQ(f.storedValuePaid, d(c.storedValue));
        EXPECT_EQ(f.pointsMoneyPaid, d(c.pointsMoney));
        EXPECT_EQ(f.cardPayment, d(c.storedValue) + d(c.pointsMoney));
        EXPECT_EQ(f.due, d(c.due));
        EXPECT_EQ(f.change, d(c.change));
    }
}

TEST(MemberTypePrice, CardDiscountsMultiplyAndWithoutACardTheGoodsRowWins)
{
    // The added 0.75 makes the time later than the midnight value of the category row's last day.
    // The row still has to apply, so the end date must be compared by day and not by the raw
    // number.
    const double today = DateTimeValue::fromDate(QDate(2026, 12, 16)) + 0.75; // evening
    const MemberDiscountRow cat{d("80"), DateTimeValue::fromDate(QDate(2026, 12, 1)),
                                DateTimeValue::fromDate(QDate(2026, 12, 16))};
    // A row without dates has no limit on either side.
    const MemberDiscountRow goods{d("90"), std::nullopt, std::nullopt};
    const MemberDiscountRow expired{d("50"), std::nullopt, DateTimeValue::fromDate(QDate(2026, 12, 15))};
    const RetailCardState none;
    const RetailCardState card95 = card("C1", "95", "-1", "-1");
    struct Case {
        const char *name;
        const RetailCardState &card;
        std::optional<MemberDiscountRow> category, goods;
        const char *price;
    };
    // From 200, the card case gives 200 x 0.95 x 0.8 x 0.9 = 136.8, while without a card only the
    // goods row counts, 200 x 0.9 = 180. A row of 0 means no discount and must not make the goods
    // free.
    const Case cases[] = {
        {"no card: goods replaces category", none, cat, goods, "180"},
        {"no card: category alone, on its last day", none, cat, std::nullopt, "160"},
        {"card: all three multiply", card95, cat, goods, "136.8"},
        {"card: its own discount alone", card95, std::nullopt, std::nullopt, "190"},
        {"expired row", none, expired, std::nullopt, "200"},
        {"a row of 100", none, MemberDiscountRow{d("100"), {}, {}}, std::nullopt, "200"},
        {"a row of 0", none, std::nullopt, MemberDiscountRow{d("0"), {}, {}}, "200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MemberTypePrice(d("200"), c.card, c.category, c.goods, today), d(c.price));
    }
}

TEST(SpreadBillAmount, SharesProRataToTheCentAndNeverBelowZero)
{
    // The zero and the negative line take no share and come back unchanged.
    const std::vector<Decimal> lines{d("50"), d("30"), d("20"), d("0"), d("-10")};
    // Due 90 to 80: the three positive lines share -10 by their amounts.
    EXPECT_EQ(SpreadBillAmount(lines, d("-10")), (std::vector<Decimal>{d("45"), d("27"), d("18"), d("0"), d("-10")}));
    // A third each that does not divide: the rest goes to the largest line.
    const std::vector<Decimal> thirds = SpreadBillAmount({d("10"), d("10"), d("10")}, d("-10"));
    // Each share is -3.33, together -9.99. The missing cent goes to the first of the equally large
    // lines, which ends at 6.66.
    EXPECT_EQ(thirds, (std::vector<Decimal>{d("6.66"), d("6.67"), d("6.67")}));
    // Whole cents that add up to the bill, as the receipt prints them.
    const std::vector<Decimal> shares = SpreadBillAmount({d("100"), d("50"), d("30"), d("30")}, d("40"));
    // Rounded one by one, the shares of 40 would be 19.05, 9.52, 5.71 and 5.71, which is 39.99.
    // The sum of 250 therefore holds only if the last cent is placed as well.
    Decimal sum;
    for (const Decimal &a : shares) {
        EXPECT_EQ(a, a.roundTo(2)) << a.toString().toStdString();
        sum = sum + a;
    }
    EXPECT_EQ(sum, d("250"));
    // Down to nothing is allowed, below is not.
    EXPECT_EQ(SpreadBillAmount({d("10"), d("5")}, d("-15")), (std::vector<Decimal>{d("0"), d("0")}));
    EXPECT_THROW(SpreadBillAmount({d("10"), d("5")}, d("-15.01")), Exception);
    // With no positive line there is nothing to share by, so even an increase is refused.
    EXPECT_THROW(SpreadBillAmount({d("0"), d("-5")}, d("3")), Exception);
}

TEST(SuspendedBills, OnlyPlainFileNamesAreAccepted)
{
    for (const char *ok : {"甲", "table 3", "a.b"})
        EXPECT_TRUE(SuspendedBills::IsPlainName(QString::fromUtf8(ok))) << ok;
    // The name is used as a file name, so an empty text, the two dot entries, either kind of slash
    // and a line break are refused. A dot inside a name is fine.
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\nb"})
        EXPECT_FALSE(SuspendedBills::IsPlainName(QString::fromUtf8(bad))) << bad;
}

} // namespace
