/*
 * Turns dates and times into display text; an invalid value gives an empty string, and an empty
 * format means the default one.
 */
#include "client/core/DisplayFormats.h"

namespace quendix {

QString ShowDate(const QDate &Date, const QString &Format)
{
    return Date.isValid() ? Date.toString(Format.isEmpty() ? DefaultDateFormat : Format) : QString();
}

QString ShowDateTime(const QDateTime &DateTime, const QString &Format)
{
    return DateTime.isValid() ? DateTime.toString(Format.isEmpty() ? DefaultDateTimeFormat : Format) : QString();
}

} // namespace quendix
