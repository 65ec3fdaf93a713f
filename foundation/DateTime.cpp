#include "foundation/DateTime.h"

#include <cmath>

namespace quendix::DateTimeValue {

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
// 0001-01-01 00:00 and the day after 9999-12-31.
constexpr double kFirstDay = -693593.0;
constexpr double kDayAfterLast = 2958466.0;

} // namespace

bool isValid(double value)
{
    // Before the epoch the fraction counts forwards: -693593.5 is noon of
    // the first day.
    return std::isfinite(value) && value > kFirstDay - 1.0 && value < kDayAfterLast;
}

double fromDate(QDate date)
{
    return static_cast<double>(kEpoch.daysTo(date));
}

double fromQDateTime(const QDateTime &dt)
{
    const double days = fromDate(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

bool toDayAndMs(double value, QDate &day, int &ms)
{
    // A day number beyond any date would not even fit the conversion.
    if (!isValid(value))
        return false;
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    auto whole_ms = static_cast<qint64>(std::llround(frac * kMsPerDay));
    if (whole_ms >= static_cast<qint64>(kMsPerDay)) {
        // Rounding carried into the next day.
        whole_ms -= static_cast<qint64>(kMsPerDay);
        whole += value >= 0 ? 1 : -1;
    }
    day = kEpoch.addDays(static_cast<qint64>(whole));
    ms = static_cast<int>(whole_ms);
    return day.isValid();
}

QDateTime toQDateTime(double value)
{
    QDate day;
    int ms = 0;
    if (!toDayAndMs(value, day, ms))
        return QDateTime();
    return QDateTime(day, QTime::fromMSecsSinceStartOfDay(ms));
}

QDate toDate(double value)
{
    return toQDateTime(value).date();
}

double now()
{
    return fromQDateTime(QDateTime::currentDateTime());
}

QString toSqlText(double value)
{
    return toQDateTime(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

double datePart(double value)
{
    return std::trunc(value);
}

double timePart(double value)
{
    return std::fabs(value - std::trunc(value));
}

} // namespace quendix::DateTimeValue
