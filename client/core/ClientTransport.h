#pragma once

#include "foundation/WireMessage.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quendix {

// What the transport reports to the main window's status bar.
enum class NetState : int { Received = 1, Sending = 2, Disconnected = 3, Connected = 4 };

// Seams of the transport. Every hook may be empty. netState is called from
// the keep-alive thread as well: a window marshals it to its own thread.
// The progress hooks run on the thread of the request.
struct TransportHooks {
    std::function<void(NetState)> netState;
    // A progress message of the server ("提示" window, opened when closed).
    std::function<void(const QString &text)> serverMessage;
    // A reply slower than the download delay ("下载数据" window with a gauge).
    std::function<void(qint64 totalBytes, qint64 receivedBytes)> download;
    // The progress window, if one is open, closes.
    std::function<void()> progressDone;
    // The connection is found closed before a request: the main window shows
    // the ReconnectCaption/ReconnectingText window while it reconnects
    // (reconnect()), checks the version and returns true on success, or
    // shows ReconnectFailedText and returns false. Without this hook the
    // transport quietly tries reconnect() itself; a failure leaves it
    // disconnected, and the request fails with NotConnectedText.
    std::function<bool()> reconnect;
};

struct TransportTimings {
    std::chrono::milliseconds idleInterval{5000};    // idle time before a keep-alive
    std::chrono::milliseconds keepAliveAnswer{10000}; // limit for the keep-alive's answer
    std::chrono::milliseconds downloadDelay{2000};   // a reply slower than this shows progress
    std::chrono::milliseconds dataWait{3600000};     // one wait for the start of a reply
};

// The answer of the logon exchange, kept for the version checks, the SQL
// literals and the about box.
struct ConnectionData {
    int16_t serverVersion = 0;
    QString databaseType;
    QString databaseName;
    uint16_t catalogueVersion = 0;
    uint16_t databaseVersion = 0;
};

inline constexpr uint16_t DefaultServerPort = 2000;

// The client's one TCP connection to the application server: connecting and
// logging on, one locked request/reply exchange at a time, the server's
// progress frames and the keep-alive while idle.
class ClientTransport
{
public:
    // One request/reply exchange. It holds the transport lock from the start
    // of the request until it is destroyed, so the keep-alive or another
    // thread never interleaves with it. A request of the thread that holds
    // the lock (a slot run while a progress window paints) is refused with
    // an ERR_TRANSPORT error instead of waiting for itself.
    class Exchange
    {
    public:
        Exchange(ClientTransport &transport, uint16_t code);
        ~Exchange();
        Exchange(const Exchange &) = delete;
        Exchange &operator=(const Exchange &) = delete;

        MessageWriter &request() { return m_transport.m_writer; }
        // Sends the request, receives the reply and checks its status.
        MessageReader &transact();

    private:
        ClientTransport &m_transport;
        std::unique_lock<std::mutex> m_lock;
        uint16_t m_code;
    };

    explicit ClientTransport(WireLimits limits = {});
    ~ClientTransport();
    ClientTransport(const ClientTransport &) = delete;
    ClientTransport &operator=(const ClientTransport &) = delete;

    // Connects and logs on. "本地" means 127.0.0.1. While connected it only
    // stores host, port and timeout. userId and password are kept for the
    // logon of a reconnect. A refused user or password is a
    // QOV_SERVEREngineError with ErrorCode ERR_SECURITY_CHECK.
    void ConnectServer(const QString &host, int port, int timeoutSeconds, uint8_t reopenDatabases,
                       int32_t userId, const QString &password);
    // Connects again with the stored host, port, user and password.
    void reconnect();
    // Closes the connection if open; never fails, any thread.
    void DisconnectServer() noexcept;
    // True when connected, after a reconnect attempt when it was not.
    bool EnsureConnected();

    bool connected() const { return m_connected.load(); }
    QString GetServerAddress() const;
    int GetServerPort() const;
    // The dotted address last given; empty when only host names were.
    QString GetSocketAddress() const;
    ConnectionData connectionData() const;
    int32_t userId() const;
    // A changed password of the logged-on user, for the next reconnect.
    void setCredentials(int32_t userId, const QString &password);

    void setHooks(TransportHooks hooks);
    TransportHooks hooks() const;
    void setTimings(TransportTimings timings);

private:
    friend class Exchange;
    friend void LOGIN(ClientTransport &transport, uint8_t reopenDatabases);

    struct Endpoint {
        QString host = QStringLiteral("127.0.0.1");
        int port = DefaultServerPort;
        int timeoutSeconds = 10;
        QString socketAddress;
        int32_t userId = 0;
        QString password;
        bool everConnected = false;
    };

    Endpoint endpoint() const;
    TransportTimings timings() const;
    void notify(NetState state) const;

    void openSocket(const QString &host, int port, int timeoutSeconds);
    void closeSocket();
    void sendAll(const char *data, qsizetype size);
    // The socket's send or receive timeout (SO_SNDTIMEO, SO_RCVTIMEO),
    // set only when it changes.
    void setSocketTimeout(int option, std::chrono::milliseconds wait, int &currentMs);
    // How a read of an exact count ended. Socket errors count as a closed
    // peer: the caller names what was cut short.
    enum class ReadEnd { Complete, TimedOut, PeerClosed, Disconnected };
    // Exactly size bytes, each wait at most `wait` (repeated with
    // repeatWaits); got tells how many arrived. The socket blocks: the read
    // is the wait. A short read takes all that has come, up to a chunk, and
    // keeps what is beyond size for the next read, so a small reply comes
    // in one read.
    ReadEnd readExact(char *dest, qsizetype size, std::chrono::milliseconds wait, bool repeatWaits, qsizetype &got);
    void sendRequest(QByteArrayView message);
    void receiveReply();
    void receiveReplyBody(int32_t totalLength);

    void keepAliveLoop();
    void keepAlive();
    void markActivity();
    // Throws when this thread holds the transport lock already.
    void refuseNestedExchange() const;

    WireLimits m_limits;
    MessageWriter m_writer;
    MessageReader m_reader;
    MessageBuffer m_replyBytes;
    // Read but not yet taken; emptied with the socket.
    MessageBuffer m_ahead;
    qsizetype m_aheadPos = 0;
    qsizetype m_aheadEnd = 0;
    int m_readTimeoutMs = -1;
    int m_writeTimeoutMs = -1;

    std::mutex m_exchange; // the transport lock: one exchange or keep-alive at a time
    std::atomic<std::thread::id> m_exchangeOwner{}; // the thread holding m_exchange for an exchange
    mutable std::mutex m_fdLock; // closing and waking the socket from any thread
    int m_fd = -1;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_logon{false};

    mutable std::mutex m_stateLock;
    Endpoint m_endpoint;
    ConnectionData m_connection;
    TransportHooks m_hooks;
    TransportTimings m_timings;

    std::mutex m_idleLock;
    std::condition_variable m_idleWake;
    std::chrono::steady_clock::time_point m_lastActivity;
    bool m_stopping = false;
    std::thread m_keepAlive;
};

// The transport that request functions use: the process-wide one, unless a
// ScopedCurrentTransport on this thread names another.
ClientTransport &CurrentTransport();
ClientTransport &ProcessTransport();

// For tools and tests that drive several connections, one per thread.
class ScopedCurrentTransport
{
public:
    explicit ScopedCurrentTransport(ClientTransport &transport);
    ~ScopedCurrentTransport();
    ScopedCurrentTransport(const ScopedCurrentTransport &) = delete;
    ScopedCurrentTransport &operator=(const ScopedCurrentTransport &) = delete;

private:
    ClientTransport *m_previous;
};

// The process-wide connection, as the login dialog and main window use it.
void ConnectServer(const QString &host, int port, int timeoutSeconds, uint8_t reopenDatabases,
                   int32_t userId, const QString &password);
void DisconnectServer() noexcept;
bool EnsureConnected();
QString GetServerAddress();
int GetServerPort();
QString GetSocketAddress();

// Texts of the transport that windows show.
QString ConnectFailedText(const QString &host);
QString NotConnectedText();
QString ReconnectCaption();
QString ReconnectingText();
QString ReconnectFailedText();
// A request while this thread's own request is still running.
QString NestedRequestText();

} // namespace quendix
