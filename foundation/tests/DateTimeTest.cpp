/*
 * Pins down the conversion between QDateTime and a day number held in a double, whose whole part
 * counts days from 1899-12-30 and whose fraction is the time of day. It also fixes the range of
 * valid values.
 */
#include "foundation/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quendix;

// Below zero the fraction still counts forward within the day: -1.25 is one day before the base
// date at 06:00, not 18:00 two days before.
TEST(DateTimeValue, ConvertsBothWays)
{
    struct Case {
        double value;
        QDateTime dt;
    };
    const Case cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {2.75, QDateTime(QDate(1900, 1, 1), QTime(18, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {39507.5, QDateTime(QDate(2008, 2, 29), QTime(12, 0))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DateTimeValue::toQDateTime(c.value), c.dt) << c.value;
        EXPECT_DOUBLE_EQ(DateTimeValue::fromQDateTime(c.dt), c.value) << c.value;
    }
    EXPECT_EQ(DateTimeValue::toSqlText(39507.5), QStringLiteral("2008-02-29 12:00:00"));
    // A time a hair before midnight rounds into the next day, not to 24:00.
    EXPECT_EQ(DateTimeValue::toQDateTime(1.9999999999), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
}

TEST(DateTimeValue, ValuesOutsideTheYearsOneTo9999AreNoDates)
{
    struct Case {
        double value;
        bool valid;
    };
    // -693593.9 is still 1 January of year 1, at 21:36, so the lower limit goes by whole days.
    // 1e19 does not fit a 64-bit integer, so the range has to be tested before any conversion to
    // one.
    const Case cases[] = {
        {-693593.0, true},     {-693593.9, true}, {2958465.99, true}, {-693594.0, false},
        {2958466.0, false},    {1e19, false},     {-1e300, false},    {std::numeric_limits<double>::infinity(), false},
        {std::nan(""), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DateTimeValue::isValid(c.value), c.valid) << c.value;
        QDate day;
        int ms = 0;
        // Must agree with isValid on each value, since callers may rely on its result alone.
        EXPECT_EQ(DateTimeValue::toDayAndMs(c.value, day, ms), c.valid) << c.value;
    }
    EXPECT_EQ(DateTimeValue::toDate(-693593.0), QDate(1, 1, 1));
    EXPECT_EQ(DateTimeValue::toDate(2958465.5), QDate(9999, 12, 31));
}
