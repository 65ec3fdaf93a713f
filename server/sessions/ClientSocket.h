#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <atomic>

namespace quendix {

// One accepted TCP connection, used by its session thread with calls that
// wait at most a given time. The socket must be blocking: a read or write
// waits in the kernel, up to the time set as the socket's own timeout, so a
// read of the next request is one system call and not a poll and a read.
// The timeouts are set again only when a call asks for another one.
// shutdown() may be called from any thread to end a session that is
// blocked in a read.
class ClientSocket final
{
public:
    explicit ClientSocket(int fd);
    ~ClientSocket();
    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;

    // Up to max bytes, waiting up to timeoutMs when none has come: bytes
    // read (> 0), 0 when the peer closed, -1 on error, after shutdown() or
    // when the time ran out (then timedOut, when given, is set).
    qsizetype readSome(char *buffer, qsizetype max, int timeoutMs, bool *timedOut = nullptr);
    // Reads exactly n bytes, waiting up to timeoutMs for each piece.
    bool readExactly(char *buffer, qsizetype n, int timeoutMs);
    // Writes every byte in pieces of at most 64 KiB, waiting up to
    // timeoutMs for room each time; false once `whole` has passed, as
    // looked at before each piece.
    bool writeAll(const char *data, qsizetype n, int timeoutMs,
                  QDeadlineTimer whole = QDeadlineTimer(QDeadlineTimer::Forever));

    bool connected() const { return !m_closed.load(); }
    // From any thread, without waiting: whether the peer has hung up (or the
    // connection failed or was shut down).
    bool peerClosed() const;
    void shutdown();
    QString peerAddress() const { return m_peer; }
    // The address of the peer of the connection `fd`, as peerAddress gives
    // it; empty when unknown.
    static QString PeerAddressOf(int fd);

private:
    // Sets SO_RCVTIMEO or SO_SNDTIMEO unless it holds timeoutMs already.
    bool setTimeout(int option, int timeoutMs, int &current);

    int m_fd;
    int m_readTimeoutMs = -1; // as set on the socket; -1: not yet
    int m_writeTimeoutMs = -1;
    std::atomic<bool> m_closed{false};
    QString m_peer;
};

} // namespace quendix
