#pragma once

// What the tests of a session's limits share.
#include "foundation/WireMessage.h"
#include "server/tests/WireTestClient.h"

#include <chrono>
#include <cstdint>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendix::test {

using Clock = std::chrono::steady_clock;

// A request of the items `fill` writes, its reply waited for as long as a
// large read takes where the tests run side by side.
inline MessageReader slowCall(WireTestClient &client, uint16_t code, const std::function<void(MessageWriter &)> &fill)
{
    MessageWriter w;
    w.reset();
    fill(w);
    client.send(code, w);
    return client.reply(60000);
}

// The items of a command that reads a statement: the connection, the
// statement, then what the command takes after it.
inline std::function<void(MessageWriter &)> statementItems(const QString &sql,
                                                           const std::function<void(MessageWriter &)> &more = {})
{
    return [sql, more](MessageWriter &w) {
        w.addByte(0);
        w.addLongText(sql);
        if (more)
            more(w);
    };
}

inline void wholeRead(MessageWriter &w)
{
    w.addUInt16(0xFFFF);
    w.addInt32(-1);
}

inline int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace quendix::test
