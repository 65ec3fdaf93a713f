#pragma once

#include "foundation/WireMessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quendix::test {

// A bare client for server tests: sends raw bytes or requests and reads
// replies and frames exactly as they arrive.
class WireTestClient
{
public:
    // Connects to this computer's `port`, from the address `from` of the
    // loopback network when given.
    explicit WireTestClient(uint16_t port, const char *from = nullptr);
    ~WireTestClient();

    bool connected() const { return m_fd >= 0; }
    // Keeps the kernel from taking more than `bytes` of the server's replies
    // ahead of the reads, as a slow line would.
    bool limitReceiveBuffer(int bytes);
    void sendBytes(const QByteArray &bytes);
    void send(uint16_t code, MessageWriter &items);

    // The next reply; progress frames before it are collected.
    MessageReader reply(int timeoutMs = 10000, bool compressed = true);
    QStringList progress;

    // Reads n bytes; false when the server closed first or the time ran out.
    bool readBytes(char *out, qsizetype n, int timeoutMs);
    // True when the server closed the connection within the time; what it
    // sent before is dropped.
    bool waitClosed(int timeoutMs);

    // A logon; the connect flag opens the session's databases and checks
    // the user.
    MessageReader login(bool connect, int32_t user = 0, const QString &password = QString(), bool sendUser = true,
                        int timeoutMs = 10000);

private:
    int m_fd = -1;
    MessageWriter m_writer;
};

} // namespace quendix::test
