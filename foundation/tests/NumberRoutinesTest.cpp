/*
 * Pins down the number helpers with tables of inputs and expected results: conversion between
 * integers and text in a given base, the parts of a date held as a double, and money amounts
 * written in Chinese capital numerals. Rejected input has to surface as an Exception. Table text
 * is UTF-8 and goes through s() before it is compared.
 */
#include "foundation/NumberRoutines.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

using namespace quendix;

namespace {

QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(NumberRoutines, IntToBaseAndBack)
{
    // The width pads with leading zeros: 1295 is 35 * 36 + 35, so ZZ, and width 3 makes it 0ZZ. A
    // negative value yields nothing but zeros, which is why that row reads back as 0.
    const struct { int64_t value; int base; int width; const char *text; } cases[] = {
        {5, 2, 16, "0000000000000101"},
        {-3, 2, 4, "0000"},
        {35, 36, 1, "Z"},
        {255, 16, 0, "FF"},
        {0, 10, 0, "0"},
        {1295, 36, 3, "0ZZ"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IntToBase(c.value, c.base, c.width), s(c.text)) << c.value;
        EXPECT_EQ(BaseToInt(s(c.text), c.base), c.value < 0 ? 0 : c.value) << c.text;
    }
    EXPECT_EQ(BaseToInt(s("101"), 2), 5);
    EXPECT_EQ(BaseToInt(s("zz"), 36), 1295);
    EXPECT_EQ(BaseToInt(s("7FFFFFFFFFFFFFFF"), 16), INT64_MAX);
}

TEST(NumberRoutines, BaseConversionRefusesBadInput)
{
    EXPECT_THROW(IntToBase(5, 1, 0), Exception);
    EXPECT_THROW(IntToBase(5, 37, 0), Exception);
    EXPECT_THROW(BaseToInt(s("102"), 2), Exception);
    EXPECT_THROW(BaseToInt(s("1-"), 10), Exception);
    // One above INT64_MAX, which still converts in the test before; this has to throw rather than
    // wrap to a negative number.
    EXPECT_THROW(BaseToInt(s("8000000000000000"), 16), Exception);
    EXPECT_THROW(BaseToInt(s("1"), 0), Exception);
}

TEST(NumberRoutines, DateParts)
{
    const double feb2008 = DateTimeValue::fromQDateTime(QDateTime(QDate(2008, 2, 10), QTime(13, 45, 30, 250)));
    EXPECT_EQ(GetYear(feb2008), 2008);
    EXPECT_EQ(GetMonth(feb2008), 2);
    EXPECT_EQ(GetDay(feb2008), 10);
    EXPECT_EQ(GetDaysInMonth(feb2008), 29);
    EXPECT_EQ(GetDaysInMonth(DateTimeValue::fromDate(QDate(2009, 2, 1))), 28);
    EXPECT_EQ(GetDaysInMonth(DateTimeValue::fromDate(QDate(2009, 12, 31))), 31);
    EXPECT_EQ(DateTimeValue::toDate(GetDatePart(feb2008)), QDate(2008, 2, 10));
    EXPECT_DOUBLE_EQ(GetDatePart(feb2008) + GetTimePart(feb2008), feb2008);
    EXPECT_EQ(DateTimeValue::toQDateTime(GetTimePart(feb2008)).time(), QTime(13, 45, 30, 250));

    const double sameSecond = DateTimeValue::fromQDateTime(QDateTime(QDate(2008, 2, 10), QTime(13, 45, 30, 900)));
    const double nextSecond = DateTimeValue::fromQDateTime(QDateTime(QDate(2008, 2, 10), QTime(13, 45, 31, 0)));
    const double nextDay = DateTimeValue::fromQDateTime(QDateTime(QDate(2008, 2, 11), QTime(13, 45, 30, 250)));
    // Fractions of a second are dropped, not rounded: 30.250 and 30.900 both count as second 30.
    EXPECT_TRUE(SameDateTimeToSecond(feb2008, sameSecond));
    EXPECT_FALSE(SameDateTimeToSecond(feb2008, nextSecond));
    EXPECT_FALSE(SameDateTimeToSecond(feb2008, nextDay));
}

TEST(NumberRoutines, MoneyInCapitals)
{
    // Zeros between digits collapse into one 零, and 整 closes an amount that has no 分. Negative
    // amounts go in parentheses, but -0.001 rounds to zero and loses its sign.
    const struct { double amount; const char *text; } cases[] = {
        {1234.56, "壹仟贰佰叁拾肆元伍角陆分"},
        {100.5, "壹佰元伍角整"},
        {20005.07, "贰万零伍元零柒分"},
        {1000000, "壹佰万元整"},
        {100000001, "壹亿零壹元整"},
        {0.05, "伍分"},
        {-3.2, "(叁元贰角整)"},
        {0, "整"},
        {-0.001, "整"},
        {10.0, "壹拾元整"},
        {100010000, "壹亿零壹万元整"},
        {1234567890123456.0, "壹仟贰佰叁拾肆万亿伍仟陆佰柒拾捌亿玖仟零壹拾贰万叁仟肆佰伍拾陆元整"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cvt(c.amount), s(c.text)) << c.amount;
        // Leaves out the Decimal overload for the sixteen-digit row, the only amount at or above
        // 1e12.
        if (c.amount < 1e12) {
            EXPECT_EQ(cvt(Decimal::fromDouble(c.amount)), s(c.text)) << c.amount;
        }
    }
    EXPECT_EQ(cvt(Decimal::fromScaled(12345)), s("壹元贰角叁分")); // 1.2345 rounds to 1.23
    // Needs seventeen digits, one more than the largest amount converted above.
    EXPECT_THROW(cvt(1e16), Exception);
    EXPECT_THROW(cvt(std::numeric_limits<double>::quiet_NaN()), Exception);
}

} // namespace
