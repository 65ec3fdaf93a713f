#pragma once

#include "foundation/Decimal.h"

#include <QString>

#include <cstdint>

namespace quendix {

// Value in Base (2 to 36) with the digits 0-9A-Z, left-padded with "0" to
// Width; a negative Value counts as 0. Throws on a base out of range.
QString IntToBase(int64_t Value, int Base, int Width);
// The inverse, letters in either case. Throws on a base out of range, a
// character that is no digit of the base, or a value that does not fit.
int64_t BaseToInt(const QString &Text, int Base);

// Parts of date-time values (days since 1899-12-30).
int GetYear(double Date);
int GetMonth(double Date);
int GetDay(double Date);
int GetDaysInMonth(double Date);
double GetDatePart(double DateTime);
double GetTimePart(double DateTime);
bool SameDateTimeToSecond(double A, double B);

// Digits of a non-negative whole-number text grouped by thousands with ",".
QString GroupThousands(const QString &Digits);

// The amount in Chinese capitals, bank style ("壹佰元伍角整"); a negative
// amount is put in brackets. Throws when the amount is not finite or has more
// than 16 digits before the point.
QString cvt(double rf);
QString cvt(Decimal rf);

} // namespace quendix
