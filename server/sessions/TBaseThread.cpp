#include "server/sessions/TBaseThread.h"

#include "foundation/Exception.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quendix {

namespace {

// Sessions run one step below normal, so that the server's own threads and
// the database engine keep their share. Empty when done, else the reason.
QString lowerThreadPriority()
{
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::setpriority(PRIO_PROCESS, tid, current + 1) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

// Told once per process: every session would fail the same way.
std::atomic<bool> g_priorityFailureLogged{false};

// Buffers up to this size serve the next requests; larger ones are given
// back after their reply.
constexpr qsizetype kKeptBufferBytes = qsizetype(4) << 20;

} // namespace

TBaseThread::TBaseThread(std::unique_ptr<ClientSocket> socket, FramingSettings settings)
    : m_socket(std::move(socket))
    , m_settings(settings)
    , m_peerAddress(m_socket->peerAddress())
    , m_request(WireSide::Server, settings.limits)
{
}

TBaseThread::~TBaseThread() = default;

void TBaseThread::terminate()
{
    m_terminated = true;
    m_socket->shutdown();
}

void TBaseThread::run()
{
    if (m_terminated || !m_socket->connected())
        return;
    // A session runs at whatever priority it has when this fails.
    const QString priorityFailure = lowerThreadPriority();
    if (!priorityFailure.isEmpty() && !g_priorityFailureLogged.exchange(true))
        WriteLog(QStringLiteral("不能降低会话线程的优先级：") + priorityFailure);
    bool started = false;
    try {
        StartSession();
        started = true;
        while (!m_terminated && m_socket->connected()) {
            // Keep-alives and a request's bytes that trickle in do not make
            // the wait for a request start again: only a whole request does.
            if (m_readSince.load() == 0)
                m_readSince = QDeadlineTimer::current(Qt::PreciseTimer).deadline();
            const ReadResult r = ReadRequest();
            if (r == ReadResult::Request) {
                m_readSince = 0;
                QMutexLocker locker(&m_sessionLock);
                ProcessRequest();
                AfterReply();
                ReleaseLargeBuffers();
            } else if (r == ReadResult::Refused) {
                m_readSince = 0;
                QMutexLocker locker(&m_sessionLock);
                SendErrorReply(Exception(m_arrivingRefusal));
                if (!SendReply(m_droppedCompressed))
                    CloseConnection();
                AfterReply();
                ReleaseLargeBuffers();
            } else if (r != ReadResult::KeepAlive) {
                CloseConnection();
            }
        }
        started = false;
        EndSession();
    } catch (const std::exception &e) {
        const QString text = dynamic_cast<const Exception *>(&e) ? static_cast<const Exception &>(e).message()
                                                                 : QString::fromUtf8(e.what());
        if (started) {
            try {
                EndSession();
            } catch (const std::exception &) {
                // The session is ending anyway; the first failure is the one logged.
            }
        }
        WriteLog(QStringLiteral("Internal error [") + text + u']');
    }
    CloseConnection();
}

bool TBaseThread::ReadAhead(int timeoutMs, bool *timedOut)
{
    if (!m_ahead)
        m_ahead = std::make_unique<char[]>(size_t(Wire::ChunkSize));
    if (m_aheadPos > 0) {
        std::memmove(m_ahead.get(), m_ahead.get() + m_aheadPos, size_t(Buffered()));
        m_aheadEnd -= m_aheadPos;
        m_aheadPos = 0;
    }
    const qsizetype n = readSocket(m_ahead.get() + m_aheadEnd, Wire::ChunkSize - m_aheadEnd, timeoutMs, timedOut);
    if (n <= 0)
        return false;
    m_aheadEnd += n;
    return true;
}

qsizetype TBaseThread::readSocket(char *out, qsizetype room, int timeoutMs, bool *timedOut)
{
    return m_socket->readSome(out, room, timeoutMs, timedOut);
}

std::chrono::milliseconds TBaseThread::waitingForBytes() const
{
    const qint64 since = m_readSince.load();
    return std::chrono::milliseconds(since == 0 ? 0 : QDeadlineTimer::current(Qt::PreciseTimer).deadline() - since);
}

int TBaseThread::waitMs(int ms) const
{
    if (m_logonDeadline.isForever())
        return ms;
    return int(std::clamp<qint64>(m_logonDeadline.remainingTime(), 0, ms));
}

TBaseThread::ReadResult TBaseThread::ReadRequest()
{
    try {
        if (m_logonDeadline.hasExpired())
            return ReadResult::IdleTimeout;
        // Waiting for the next request is its first read, without a poll.
        if (Buffered() == 0) {
            bool timedOut = false;
            if (!ReadAhead(waitMs(m_settings.idleTimeoutMs), &timedOut))
                return timedOut ? ReadResult::IdleTimeout : ReadResult::Failure;
        }
        while (Buffered() < 4) {
            if (!ReadAhead(waitMs(m_settings.ioTimeoutMs)))
                return ReadResult::Failure;
        }
        int32_t total = 0;
        std::memcpy(&total, m_ahead.get() + m_aheadPos, 4);
        if (total == Wire::FrameMarker) {
            m_aheadPos += 4;
            const QByteArray answer = HeartbeatFrame();
            return m_socket->writeAll(answer.constData(), answer.size(), m_settings.ioTimeoutMs) ? ReadResult::KeepAlive
                                                                                                 : ReadResult::Failure;
        }
        // A length we will not take cannot be skipped either: the stream is
        // lost, so the session ends.
        m_requestLimits = RequestLimits();
        if (total < Wire::HeaderSize || total > m_requestLimits.maxMessageBytes)
            return ReadResult::Failure;
        const Arrival arrival = ArrivingRequest(total);
        m_arrivingRefusal = arrival.refusal;
        if (!m_arrivingRefusal.isEmpty())
            return DropRequest(total);
        QDeadlineTimer whole(QDeadlineTimer::Forever);
        const int rate = m_settings.minReplyKiBPerSecond;
        if (arrival.counted && rate > 0)
            whole = QDeadlineTimer(m_settings.ioTimeoutMs + qint64(total) * 1000 / (qint64(rate) << 10));
        // What came with the length; the rest of a large request is read
        // straight into its buffer.
        qsizetype arrived = std::min<qsizetype>(Buffered(), total);
        m_requestBuffer.ensure(arrived);
        std::memcpy(m_requestBuffer.data(), m_ahead.get() + m_aheadPos, size_t(arrived));
        m_aheadPos += arrived;
        while (!m_terminated && m_socket->connected() && arrived < total) {
            GrowRequestBuffer(arrived, total);
            const qsizetype room = std::min<qsizetype>(m_requestBuffer.capacity(), total) - arrived;
            const int idle = waitMs(m_settings.idleTimeoutMs);
            const int wait = whole.isForever() ? idle : int(std::min<qint64>(idle, whole.remainingTime()));
            const qsizetype n = wait > 0 ? readSocket(m_requestBuffer.data() + arrived, room, wait) : 0;
            if (n <= 0) {
                if (whole.hasExpired())
                    WriteLog(QStringLiteral("客户端[%1]发送请求太慢（每秒不到%2KB），连接已断开")
                                 .arg(m_peerAddress)
                                 .arg(rate));
                return ReadResult::Failure;
            }
            arrived += n;
        }
        m_requestSize = arrived;
        return arrived == total ? ReadResult::Request : ReadResult::Failure;
    } catch (const std::exception &) {
        return ReadResult::Failure;
    }
}

TBaseThread::ReadResult TBaseThread::DropRequest(qsizetype total)
{
    while (Buffered() < Wire::HeaderSize) {
        if (!ReadAhead(waitMs(m_settings.ioTimeoutMs)))
            return ReadResult::Failure;
    }
    // Answered in the form the request asked for.
    m_droppedCompressed = PacketHeader::read(m_ahead.get() + m_aheadPos).code < Wire::RawRequestOffset;
    const qsizetype buffered = std::min<qsizetype>(Buffered(), total);
    m_aheadPos += buffered;
    qsizetype left = total - buffered;
    m_requestBuffer.ensure(std::min(left, Wire::ChunkSize));
    while (!m_terminated && m_socket->connected() && left > 0) {
        const qsizetype n =
            readSocket(m_requestBuffer.data(), std::min(left, Wire::ChunkSize), waitMs(m_settings.idleTimeoutMs));
        if (n <= 0)
            return ReadResult::Failure;
        left -= n;
    }
    return left == 0 ? ReadResult::Refused : ReadResult::Failure;
}

TBaseThread::Arrival TBaseThread::ArrivingRequest(qsizetype)
{
    return {};
}

void TBaseThread::GrowRequestBuffer(qsizetype arrived, qsizetype total)
{
    // Doubling: never more than twice what the client has really sent.
    if (m_requestBuffer.capacity() <= arrived)
        m_requestBuffer.ensure(std::min(total, std::max(arrived * 2, Wire::ChunkSize)));
}

void TBaseThread::ReleaseLargeBuffers()
{
    const bool large = m_giveMemoryBack || m_requestSize > kKeptBufferBytes
        || m_request.payloadSize() > kKeptBufferBytes || m_reply.payloadSize() > kKeptBufferBytes;
    m_requestBuffer.releaseAbove(kKeptBufferBytes);
    m_request.releaseAbove(kKeptBufferBytes);
    m_reply.releaseAbove(kKeptBufferBytes);
    // glibc keeps what a thread freed in that thread's arena, for its next
    // allocations; after a large request or reply that is most of what the
    // session held, so it goes back to the system.
    if (large)
        ::malloc_trim(0);
    m_giveMemoryBack = false;
}

void TBaseThread::ProcessRequest()
{
    m_status = 0;
    m_reply.reset();
    m_request.setLimits(m_requestLimits);
    try {
        m_request.loadRequest(QByteArrayView(m_requestBuffer.constData(), m_requestSize));
    } catch (const QOV_SERVEREngineError &e) {
        // Lengths that disagree: refuse this request, keep the session.
        refuseRequest(e);
        return;
    } catch (const OversizedPayloadError &e) {
        // Stopped at the limit, so the stream is whole: the session goes
        // on, unless it was held to the few KB of a session not logged on.
        if (m_requestLimits.maxInflatedBytes < m_settings.limits.maxInflatedBytes)
            throw;
        refuseRequest(e);
        return;
    }
    // A corrupt compressed payload leaves here and ends the session.
    DispatchCommand(m_request.code());
    if (m_terminated || !m_socket->connected())
        return;
    if (!SendReply(!m_request.uncompressed()))
        CloseConnection();
}

void TBaseThread::refuseRequest(const std::exception &error)
{
    SendErrorReply(error);
    if (!SendReply(!m_request.uncompressed()))
        CloseConnection();
}

bool TBaseThread::SendReply(bool compress)
{
    const QByteArrayView bytes = m_reply.finish(static_cast<uint16_t>(m_status), compress);
    QDeadlineTimer whole(QDeadlineTimer::Forever);
    const int rate = m_settings.minReplyKiBPerSecond;
    if (rate > 0)
        whole = QDeadlineTimer(m_settings.ioTimeoutMs + bytes.size() * 1000 / (qint64(rate) << 10));
    if (m_socket->writeAll(bytes.data(), bytes.size(), m_settings.ioTimeoutMs, whole))
        return true;
    if (whole.hasExpired())
        WriteLog(QStringLiteral("客户端[%1]接收回答太慢（每秒不到%2KB），连接已断开").arg(m_peerAddress).arg(rate));
    return false;
}

void TBaseThread::SendErrorReply(const std::exception &error)
{
    const ErrorReply e = ErrorReplyFor(error);
    m_status = e.status;
    m_reply.reset();
    m_reply.addShortText(e.message);
}

void TBaseThread::SendUnknownCommandReply()
{
    m_status = ERR_UNKNOWN_COMMAND;
    m_reply.reset();
    m_reply.addShortText(StandardErrorText(ERR_UNKNOWN_COMMAND));
}

void TBaseThread::WriteProgressFrame(const QString &text)
{
    const QByteArray frame = ProgressMessageFrame(text);
    if (!m_socket->writeAll(frame.constData(), frame.size(), m_settings.ioTimeoutMs))
        throw Exception(QStringLiteral("发送进度信息失败，客户端连接已断开"));
}

void TBaseThread::CloseConnection()
{
    m_socket->shutdown();
    m_terminated = true;
}

void TBaseThread::StartSession() { }

void TBaseThread::EndSession()
{
    CloseConnection();
}

void TBaseThread::DispatchCommand(uint16_t)
{
    SendUnknownCommandReply();
}

void TBaseThread::WriteLog(const QString &) { }

} // namespace quendix
