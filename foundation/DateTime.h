#pragma once

#include <QDateTime>

namespace quendix {

// Date-times travel as days since 1899-12-30 in a double; the fraction is the
// time of day. Before that day the whole part counts backwards while the
// fraction still counts forwards from midnight (-1.25 is 1899-12-29 06:00).
namespace DateTimeValue {

// Whether the value is a date-time of the years 1 to 9999, the range every
// program of the system keeps; a reader refuses any other as damaged data.
bool isValid(double value);

double fromQDateTime(const QDateTime &dt);
double fromDate(QDate date);
// Local time without a zone, as the database's timestamp holds it.
QDateTime toQDateTime(double value);
QDate toDate(double value);
// The day and the milliseconds since its midnight; false when the value is
// not a date-time. Cheaper than a QDateTime where only the parts are needed.
bool toDayAndMs(double value, QDate &day, int &ms);
double now();

// "yyyy-MM-dd hh:mm:ss", the text the database reads whatever the locale.
QString toSqlText(double value);

double datePart(double value);
double timePart(double value);

} // namespace DateTimeValue
} // namespace quendix
