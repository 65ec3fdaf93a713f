#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace quendix {

// How the clients show dates and times to the user, whatever the machine's
// locale: a window with a display format of its own passes it, the rest use
// the system's "yyyy-MM-dd" and "yyyy-MM-dd hh:mm:ss".
inline const QString DefaultDateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString DefaultDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// "" for an invalid date or time.
QString ShowDate(const QDate &Date, const QString &Format = DefaultDateFormat);
QString ShowDateTime(const QDateTime &DateTime, const QString &Format = DefaultDateTimeFormat);

} // namespace quendix
