#pragma once

#include "foundation/WireMessage.h"
#include "server/sessions/ClientSocket.h"

#include <QDeadlineTimer>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <memory>

namespace quendix {

// A request's limit in MiB as the settings give it, in bytes: with room for
// the items beside a file of the upload limit's size.
constexpr qsizetype RequestLimitBytes(int mib)
{
    return (qsizetype(mib) << 20) + 65536;
}
// The settings' default for a request, as sent and unpacked: the upload limit.
constexpr int kDefaultRequestMiB = 64;

struct FramingSettings {
    int idleTimeoutMs = 120000; // silence between requests that ends a session
    int ioTimeoutMs = 10000; // one read or write of a request's pieces
    // From the connect to the logon, whatever the client sends meanwhile
    // (heartbeats included): a connection not logged on by then is closed.
    int logonTimeoutMs = 30000;
    // The slowest a client may take a reply, in KiB a second, past the time
    // of one write: a client that reads a large answer a little at a time
    // would hold its memory and its share of the server's budget for hours.
    // A large request counted in the budget must come as fast. 0: no bound.
    int minReplyKiBPerSecond = 64;
    WireLimits limits{RequestLimitBytes(kDefaultRequestMiB), RequestLimitBytes(kDefaultRequestMiB)};
};

// The framing of one client connection: read a whole request, answer the
// keep-alive, unpack, dispatch, reply. Runs on the session's own thread.
class TBaseThread
{
public:
    TBaseThread(std::unique_ptr<ClientSocket> socket, FramingSettings settings);
    virtual ~TBaseThread();
    TBaseThread(const TBaseThread &) = delete;
    TBaseThread &operator=(const TBaseThread &) = delete;

    // The request loop; returns when the session has ended.
    void run();
    // From any thread: end the session (wakes a blocked read).
    void terminate();
    bool terminated() const { return m_terminated.load(); }
    // From any thread: how long the session has been waiting for a whole
    // request, since its start or its last reply, keep-alives and the
    // pieces of a request that came meanwhile included; zero while it works
    // on one.
    std::chrono::milliseconds waitingForBytes() const;
    // Before run(): the connection is closed at `deadline` unless it has
    // logged on (LogonDone) by then.
    void SetLogonDeadline(QDeadlineTimer deadline) { m_logonDeadline = deadline; }
    QString peerAddress() const { return m_peerAddress; }

    // Refused: a request read without being kept, to be answered so.
    enum class ReadResult { IdleTimeout = 0, Request = 1, Failure = 2, KeepAlive = 3, Refused = 4 };

protected:
    virtual void StartSession();
    virtual void EndSession();
    // Fills the reply for one command; the base knows none.
    virtual void DispatchCommand(uint16_t code);
    // A line for the server log (the base has nowhere to write it).
    virtual void WriteLog(const QString &line);
    // After each reply, before the large buffers go back.
    virtual void AfterReply() { }
    // What the next request may make the session hold (less before logon).
    virtual WireLimits RequestLimits() const { return m_settings.limits; }
    // A request of `bytes`, as sent, starts to arrive: the room its bytes
    // take is counted before they come, so that many sent slowly at once do
    // not take the server's memory. A refusal, when given, answers it once
    // its bytes have been read and dropped; one counted must come at the
    // rate a reply must be taken, or the session is cut off, so that it
    // holds the room only a while.
    struct Arrival {
        QString refusal;
        bool counted = false;
    };
    virtual Arrival ArrivingRequest(qsizetype bytes);

    MessageReader &Request() { return m_request; }
    MessageWriter &Reply() { return m_reply; }
    void SetStatus(int16_t status) { m_status = status; }
    void SendErrorReply(const std::exception &error);
    void SendUnknownCommandReply();
    // The session has logged on: no deadline from now on.
    void LogonDone() { m_logonDeadline = QDeadlineTimer(QDeadlineTimer::Forever); }
    // A new logon of a session that was logged on: the logon time anew.
    void RestartLogonDeadline() { m_logonDeadline = QDeadlineTimer(m_settings.logonTimeoutMs); }
    // The command held much memory for a while (a read stopped at its
    // limit): the free memory goes back to the system after the reply, as
    // after a large request or reply.
    void GiveMemoryBack() { m_giveMemoryBack = true; }
    // Writes a progress frame at once, before the command's reply.
    void WriteProgressFrame(const QString &text);
    void CloseConnection();
    // From any thread: whether the client has hung up.
    bool ClientGone() const { return m_socket->peerClosed(); }

private:
    ReadResult ReadRequest();
    // A wait of ms, cut to what is left before the logon deadline.
    int waitMs(int ms) const;
    // Reads what has come, up to the read-ahead buffer's room, after the
    // bytes not yet taken; false when nothing came in the time given (then
    // timedOut, when given, is set) or the connection failed.
    bool ReadAhead(int timeoutMs, bool *timedOut = nullptr);
    qsizetype readSocket(char *out, qsizetype room, int timeoutMs, bool *timedOut = nullptr);
    qsizetype Buffered() const { return m_aheadEnd - m_aheadPos; }
    // Reads the rest of a request of `total` bytes keeping only its header,
    // for the reply's form.
    ReadResult DropRequest(qsizetype total);
    void ProcessRequest();
    // Answers a request that could not be read with its error.
    void refuseRequest(const std::exception &error);
    bool SendReply(bool compress);
    // A large request is held only as far as its bytes have come.
    void GrowRequestBuffer(qsizetype arrived, qsizetype total);
    // After a large request or reply, its buffers go back, and the memory
    // the session freed with them.
    void ReleaseLargeBuffers();

    std::unique_ptr<ClientSocket> m_socket;
    FramingSettings m_settings;
    QString m_peerAddress;
    MessageBuffer m_requestBuffer;
    // Bytes read past the last request taken: a small request's length and
    // body come with one read, and a request sent right behind it waits here.
    std::unique_ptr<char[]> m_ahead;
    qsizetype m_aheadPos = 0;
    qsizetype m_aheadEnd = 0;
    qsizetype m_requestSize = 0;
    WireLimits m_requestLimits;
    MessageReader m_request;
    MessageWriter m_reply;
    int16_t m_status = 0;
    QString m_arrivingRefusal; // of the request dropped
    bool m_droppedCompressed = true; // its reply
    bool m_giveMemoryBack = false;
    QDeadlineTimer m_logonDeadline{QDeadlineTimer::Forever};
    QMutex m_sessionLock;
    std::atomic<bool> m_terminated{false};
    // Since when (steady clock, ms) the session waits for a request; 0: none.
    std::atomic<qint64> m_readSince{0};
};

} // namespace quendix
