#include "foundation/DateTime.h"

#include <gtest/gtest.h>

using namespace quendix;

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
