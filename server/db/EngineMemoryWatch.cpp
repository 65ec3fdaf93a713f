#include "server/db/EngineMemoryWatch.h"

#include "server/db/DbConnection.h"

#include <QDir>
#include <QFile>

#include <algorithm>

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
    if (m_running.size() == 1)
        DeadlineScheduler::memory().set(*this, Clock::now() + kLookInterval);
}

void EngineMemoryWatch::remove(DbConnection &connection)
{
    // Once this returns the look cancels nothing of the connection's.
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_running, [&](const Running &r) { return r.connection == &connection; });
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
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_running.empty())
        return; // add sets it again
    const qint64 limit = budget.load();
    const int engine = enginePid.load();
    // One stopped statement at a time: the memory of one being stopped is
    // not given back yet.
    const bool stopping = std::any_of(m_running.begin(), m_running.end(), [](const Running &r) { return r.stopped; });
    if (limit > 0 && engine > 0 && !stopping) {
        const qint64 total = childrenBytes(engine);
        if (total > limit) {
            Running *largest = nullptr;
            qint64 most = -1;
            for (Running &r : m_running) {
                const qint64 bytes = privateBytes(r.pid);
                if (bytes > most) {
                    most = bytes;
                    largest = &r;
                }
            }
            if (largest && largest->connection->CancelRunningStatement(StatementStop::EngineMemory)) {
                largest->stopped = true;
                if (log)
                    log(QStringLiteral(
                            "数据库服务器的进程一共用了%1MB内存，超过了允许的%2MB：停止了数据库进程%3的语句，"
                            "它用了%4MB")
                            .arg(total >> 20)
                            .arg(limit >> 20)
                            .arg(largest->pid)
                            .arg(most >> 20));
            }
        }
    }
    DeadlineScheduler::memory().set(*this, Clock::now() + kLookInterval);
}

} // namespace quendix
