#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quendix {

// True when parameter starts with "-", "/" or "\" followed by key (without
// regard to case); value is what follows the key ("-端口2001", "端口" -> "2001").
// False leaves value empty.
bool FindSwitchValue(const QString &parameter, const QString &key, QString &value);

// Uptime text: "1 天, 1 小时, 1 分钟, 1 秒" for 90061 seconds; every unit from
// the first non-zero one on is written; 0 seconds give "".
QString FormatDuration(int64_t seconds);

// Whole seconds from earlier to later, milliseconds truncated.
int64_t SecondsBetween(const QDateTime &later, const QDateTime &earlier);

// The IPv4 addresses of this computer's interfaces, dotted.
QStringList LocalIpv4Addresses();

// True when the client (dotted IPv4 or host name) lies outside every /24
// network of localAddresses. An empty list treats every client as local; a
// name that does not resolve is remote.
bool IsRemoteAddress(const QString &clientAddress, const QStringList &localAddresses);
bool IsRemoteAddress(const QString &clientAddress);

// True for an address of the loopback network (127.0.0.0/8, ::1, and
// IPv4 loopback mapped into IPv6): a client on this computer itself.
bool IsLoopbackAddress(const QString &clientAddress);

// The server process's resident memory in MB x 10000, as CMD_GET_MEMORY
// answers it and the console shows it; 0 when it cannot be read.
int64_t ProcessMemoryFigure();

} // namespace quendix
