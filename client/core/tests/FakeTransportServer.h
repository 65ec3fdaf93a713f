#pragma once

#include "foundation/WireMessage.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quendix::test {

// One accepted connection of the fake server.
class FakeConnection
{
public:
    explicit FakeConnection(int fd) : m_fd(fd) {}

    // Exactly size bytes; false when the client closed first.
    bool readExact(char *dest, qsizetype size);
    void sendRaw(const QByteArray &bytes);
    // Sends the items written so far as a compressed reply.
    void reply(MessageWriter &writer, uint16_t status = 0);
    void replyError(uint16_t status, const QString &text);
    void progress(const QString &text);
    void close();
    bool closed() const { return m_fd < 0; }

private:
    int m_fd;
};

// A server on 127.0.0.1 that speaks the wire format, for client tests. It
// takes connections one after another; logons get a canned answer, the
// other requests go to onRequest, heartbeats are answered unless told not to.
class FakeTransportServer
{
public:
    using RequestHandler = std::function<void(FakeConnection &, MessageReader &)>;

    struct Logon {
        uint8_t clientKind = 0;
        int32_t processId = 0;
        uint8_t dlfs = 0;
        uint8_t clientMode = 0;
        QString computerName;
        QString host;
        uint8_t reopen = 0;
        int32_t userId = -1;
        QString password;
    };

    FakeTransportServer();
    ~FakeTransportServer();

    int port() const { return m_port; }

    // A handler a test may replace while the server thread runs the old one:
    // the thread calls a copy taken under a lock.
    class GuardedHandler
    {
    public:
        GuardedHandler &operator=(RequestHandler handler)
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_handler = std::move(handler);
            return *this;
        }
        RequestHandler get() const
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            return m_handler;
        }

    private:
        mutable std::mutex m_mutex;
        RequestHandler m_handler;
    };

    GuardedHandler onRequest;
    GuardedHandler onLogin; // replaces the canned logon answer
    std::atomic<bool> answerHeartbeats{true};

    std::atomic<int> heartbeats{0};
    std::atomic<int> connections{0};
    std::vector<Logon> logons() const;
    // The items of the last request other than a logon, and its code.
    std::vector<QByteArray> lastItems() const;
    uint16_t lastCode() const;
    // Closes the connection being served.
    void dropConnection();

private:
    void run();
    void serve(FakeConnection &c);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_current{-1};
    mutable std::mutex m_lock;
    std::vector<Logon> m_logons;
    std::vector<QByteArray> m_lastItems;
    uint16_t m_lastCode = 0;
    std::thread m_thread;
};

// The items a writer holds, as a reader of the other end sees them.
std::vector<QByteArray> ItemsOf(MessageWriter &writer);
std::vector<QByteArray> ItemsOf(MessageReader &reader);

} // namespace quendix::test
