#pragma once

#include "foundation/Decimal.h"

#include <QString>

namespace quendix {

// Number display formats in the desktop style: '0' a required digit, '#' an
// optional one, ',' groups thousands, the first '.' is the decimal point.
// Text before and after the digits is kept ("￥#,##0.00元"), text in '..'
// or ".." as it is. Up to three sections split by ';' serve positive,
// negative and zero values; a negative value without a section of its own
// takes the first one after a '-'. "#.##" shows 0.5 as ".5"; a value that
// rounds to nothing shows "0". An empty format gives the plain number.
QString FormatNumber(double value, const QString &format);
// Exact: a decimal is never rounded through a double.
QString FormatDecimal(Decimal value, const QString &format);

// The Qt date-time pattern of a date display format ("yyyy-mm-dd hh:nn:ss",
// "yyyy\"年\"m\"月\"d\"日\""): 'm' is the month except right after an hour,
// 'n' the minute, quoted text stays as it is. A format already in Qt's terms
// (with 'M' or 'H') is taken as it is.
QString DisplayDatePattern(const QString &format);

} // namespace quendix
