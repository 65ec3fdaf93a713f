/*
 * Checks a decimal number kept as a 64-bit integer scaled by 10,000, so 12.5 is stored as 125000.
 * Parsing reports bad text through an empty optional, while arithmetic and conversions that cannot
 * be represented throw. Rounding differs by operation, and the tests keep the two rules apart.
 */
#include "foundation/Decimal.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

using quendix::Decimal;

TEST(Decimal, ParsesAndPrintsText)
{
    struct Case {
        const char *in;
        int64_t scaled;
        const char *shortest;
    };
    const Case cases[] = {
        {"12.5", 125000, "12.5"},
        {"-0.0001", -1, "-0.0001"},
        {"3", 30000, "3"},
        {".5", 5000, "0.5"},
        {"1.23456", 12346, "1.2346"},   // fifth place rounds half away from zero
        {"-1.23455", -12346, "-1.2346"},
        {" 100 ", 1000000, "100"},
    };
    for (const Case &c : cases) {
        const auto d = Decimal::fromString(QString::fromUtf8(c.in));
        ASSERT_TRUE(d.has_value()) << c.in;
        EXPECT_EQ(d->scaled(), c.scaled) << c.in;
        EXPECT_EQ(d->toString(), QString::fromUtf8(c.shortest)) << c.in;
    }
    // Exponents are not accepted, and the last text has 20 digits, too many for 64 bits even
    // before scaling.
    for (const char *bad : {"", "-", "1.2.3", "abc", "1e5", "99999999999999999999"})
        EXPECT_FALSE(Decimal::fromString(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(Decimal, RoundsLikeTheCurrencyType)
{
    // Conversions from floating point and products round half to even.
    EXPECT_EQ(Decimal::fromDouble(0.00005).scaled(), 0);
    EXPECT_EQ(Decimal::fromDouble(1.23456).scaled(), 12346);
    EXPECT_EQ((Decimal::fromScaled(5) * Decimal::fromScaled(5000)).scaled(), 2);  // 0.0005*0.5=0.00025 -> 0.0002
    EXPECT_EQ((Decimal::fromScaled(15) * Decimal::fromScaled(5000)).scaled(), 8); // 0.00075 -> 0.0008
    // The quotient is cut to four places: 3.33333... is stored as 33333.
    EXPECT_EQ((Decimal::fromInt(10) / Decimal::fromInt(3)).toString(), QStringLiteral("3.3333"));
    // roundTo is what people expect on money: half away from zero.
    EXPECT_EQ(Decimal::fromString(QStringLiteral("2.345"))->roundTo(2).toString(2), QStringLiteral("2.35"));
    // -234.5 hundredths becomes -235; half to even would have given -234.
    EXPECT_EQ(Decimal::fromString(QStringLiteral("-2.345"))->roundTo(2).toString(2), QStringLiteral("-2.35"));
    EXPECT_EQ(Decimal::fromString(QStringLiteral("7"))->toString(2), QStringLiteral("7.00"));
}

TEST(Decimal, RefusesOverflowAndDivisionByZero)
{
    // The largest value, 922337203685477.5807. Adding a single ten-thousandth already has to throw
    // instead of wrapping to a negative number.
    const Decimal big = Decimal::fromScaled(INT64_MAX);
    EXPECT_THROW(big + Decimal::fromScaled(1), quendix::Exception);
    EXPECT_THROW(big * Decimal::fromInt(2), quendix::Exception);
    // A default-constructed Decimal is zero.
    EXPECT_THROW(Decimal::fromInt(1) / Decimal(), quendix::Exception);
    EXPECT_THROW(Decimal::fromDouble(1e300), quendix::Exception);
}
