#include "server/db/EngineMemoryWatch.h"

#include "server/db/DbConnection.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace quendix {

namespace {

// A field of /proc/<pid>/status in kB ("RssAnon:   1234 kB"), -1 when absent.
qint64 statusField(const QByteArray &status, const QByteArray &name)
{
    const qsizetype at = status.startsWith(name) ? 0 : status.indexOf('\n' + name);
    if (at < 0)
        return -1;
    const qsizetype from = at + (at == 0 ? 0 : 1) + name.size();
    const qsizetype end = status.indexOf('\n', from);
    bool ok = false;
    const qint64 value = status.mid(from, end < 0 ? -1 : end - from).trimmed().split(' ').value(0).toLongLong(&ok);
    return ok ? value : -1;
}

QByteArray statusOf(const QString &pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return {}; // gone meanwhile
    return file.readAll();
}

// What the engine itself sends a connection it terminates: the process
// exits cleanly and the engine's other connections go on. Only a process
// that is still one of the engine's: a number whose process has gone may
// serve another program by now.
bool endProcess(int pid, int engine, QString &failure)
{
    if (statusField(statusOf(QString::number(pid)), "PPid:") != engine)
        return false;
    if (::kill(pid, SIGTERM) == 0)
        return true;
    if (errno != ESRCH)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

EngineMemoryWatch::~EngineMemoryWatch()
{
    DeadlineScheduler::memory().clear(*this);
}

void EngineMemoryWatch::add(DbConnection &connection, int pid)
{
    if (budget.load() <= 0 || enginePid.load() <= 0 || pid <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_running.push_back({&connection, pid, false});
    if (!m_looking)
        DeadlineScheduler::memory().set(*this, Clock::now() + kLookInterval);
    m_looking = true;
}

void EngineMemoryWatch::remove(DbConnection &connection)
{
    // Once this returns the look cancels nothing of the connection's.
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_running, [&](const Running &r) { return r.connection == &connection; });
}

void EngineMemoryWatch::hold(const void *owner, const DbConnection &connection, int pid, std::function<bool()> applies,
                             EndProcess end)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_held, [&](const Held &h) { return h.connection == &connection; });
    if (pid > 0)
        m_held.push_back({owner, &connection, pid, std::move(applies), std::move(end)});
}

void EngineMemoryWatch::release(const DbConnection &connection)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_held, [&](const Held &h) { return h.connection == &connection; });
}

void EngineMemoryWatch::releaseAll(const void *owner)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_held, [&](const Held &h) { return h.owner == owner; });
}

qint64 EngineMemoryWatch::privateBytes(int pid)
{
    const qint64 kb = statusField(statusOf(QString::number(pid)), "RssAnon:");
    return kb < 0 ? -1 : kb << 10;
}

qint64 EngineMemoryWatch::childrenBytes(int parent)
{
    // The engine's main process has one thread, which the kernel lists
    // the children of; without that list every process is read.
    QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    QStringList pids;
    const bool listed = list.open(QIODevice::ReadOnly);
    if (listed)
        pids = QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts);
    else
        pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    qint64 sum = 0;
    for (const QString &pid : pids) {
        if (!pid.front().isDigit())
            continue;
        const QByteArray status = statusOf(pid);
        if (listed || statusField(status, "PPid:") == parent)
            sum += std::max<qint64>(0, statusField(status, "RssAnon:")) << 10;
    }
    return sum;
}

void EngineMemoryWatch::due() noexcept
{
    const qint64 limit = budget.load();
    const int engine = enginePid.load();
    // The processes to read, taken under the lock; their files are read
    // outside it, as statements take it when they start and end.
    std::vector<std::pair<int, qint64>> read;
    int ending = 0;
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ending = m_ending;
        // One stopped statement at a time: the memory of one being stopped
        // is not given back yet.
        stopping = std::any_of(m_running.begin(), m_running.end(), [](const Running &r) { return r.stopped; });
        for (const Running &r : m_running)
            read.emplace_back(r.pid, -1);
        for (const Held &h : m_held)
            read.emplace_back(h.pid, -1);
    }
    const bool ended = ending != 0 && privateBytes(ending) < 0;
    qint64 total = 0;
    if (limit > 0 && engine > 0 && !stopping && (ending == 0 || ended)) {
        total = childrenBytes(engine);
        if (total > limit) {
            for (auto &[pid, bytes] : read)
                bytes = privateBytes(pid);
        }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (ended && m_ending == ending)
        m_ending = 0;
    if (total > limit && limit > 0) {
        const auto bytesOf = [&](int pid) {
            const auto found = std::find_if(read.begin(), read.end(), [pid](const auto &p) { return p.first == pid; });
            return found == read.end() ? qint64(-1) : found->second;
        };
        Running *largest = nullptr;
        Held *keeper = nullptr;
        qint64 most = -1;
        for (Running &r : m_running) {
            if (!r.stopped && bytesOf(r.pid) > most) {
                most = bytesOf(r.pid);
                largest = &r;
            }
        }
        for (Held &h : m_held) {
            // A connection whose statement runs is stopped by its statement.
            const bool running = std::any_of(m_running.begin(), m_running.end(),
                                             [&](const Running &r) { return r.connection == h.connection; });
            if (!running && bytesOf(h.pid) > most && h.applies()) {
                most = bytesOf(h.pid);
                keeper = &h;
                largest = nullptr;
            }
        }
        const QString over =
            QStringLiteral("数据库服务器的进程一共用了%1MB内存，超过了允许的%2MB：").arg(total >> 20).arg(limit >> 20);
        if (largest && largest->connection->CancelRunningStatement(StatementStop::EngineMemory)) {
            largest->stopped = true;
            if (log)
                log(over + QStringLiteral("停止了数据库进程%1的语句，它用了%2MB").arg(largest->pid).arg(most >> 20));
        } else if (keeper) {
            QString failure;
            const int pid = keeper->pid;
            if (keeper->end([&] { return endProcess(pid, engine, failure); })) {
                m_ending = pid;
                if (log)
                    log(over
                        + QStringLiteral("断开了数据库进程%1的连接，它在语句之间保留了%2MB").arg(pid).arg(most >> 20));
            } else if (!failure.isEmpty() && log) {
                log(over + QStringLiteral("不能断开数据库进程%1的连接：").arg(pid) + failure);
            }
        }
    }
    // Once more after the last statement: what it left behind counts too.
    if (!m_running.empty())
        DeadlineScheduler::memory().set(*this, Clock::now() + kLookInterval);
    else
        m_looking = false;
}

} // namespace quendix
