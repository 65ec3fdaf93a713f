#pragma once

#include <QString>

#include <atomic>

namespace quendix {

// One accepted TCP connection, used by its session thread with calls that
// wait at most a given time. The socket must be non-blocking: a read or
// write is tried first and waits only when the kernel has nothing for it,
// which saves a system call per step of a request. shutdown() may be called
// from any thread to end a session that is blocked in a read.
class ClientSocket final
{
public:
    explicit ClientSocket(int fd);
    ~ClientSocket();
    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;

    enum class Wait { Ready, Timeout, Failed };
    Wait waitReadable(int timeoutMs);

    // Up to max bytes, waiting up to timeoutMs when none has come: bytes
    // read (> 0), 0 when the peer closed, -1 on error or when the time ran out.
    qsizetype readSome(char *buffer, qsizetype max, int timeoutMs);
    // Reads exactly n bytes, waiting up to timeoutMs for each piece.
    bool readExactly(char *buffer, qsizetype n, int timeoutMs);
    // Writes every byte in pieces of at most 64 KiB, waiting up to
    // timeoutMs for room each time.
    bool writeAll(const char *data, qsizetype n, int timeoutMs);

    bool connected() const { return !m_closed.load(); }
    void shutdown();
    QString peerAddress() const { return m_peer; }

private:
    int m_fd;
    std::atomic<bool> m_closed{false};
    QString m_peer;
};

} // namespace quendix
