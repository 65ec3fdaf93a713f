#pragma once

#include <QString>
#include <QStringList>

#include <netinet/in.h>

#include <cstdint>

namespace quendix {

// Fills List with this machine's IPv4 addresses, one per line, those of
// loopback interfaces last, and returns their number.
int GetLocalIPList(QStringList &List);

// True when Text is four dot-separated numbers, each 0 to 255, and nothing else.
bool IsIPAddress(QStringView Text);

// An IPv4 socket address of Host (a dotted quad, or a name whose first IPv4
// address the name service gives) and Port; the address is 0.0.0.0 when Host
// cannot be resolved.
void FillSockAddr(const QString &Host, uint16_t Port, sockaddr_in &Address);

// One reachability test of Host: an ICMP echo, or, where this system may not
// send one, a TCP connect to ServerPort. Gives the result line; the failure
// line when no answer came within TimeoutMs, an empty line when the echo
// reply did not match the request.
QString PingHost(const QString &Host, uint16_t ServerPort, int TimeoutMs = 4000);

} // namespace quendix
