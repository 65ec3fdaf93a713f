// 200 sessions sending small GETVALUE requests at once to a real server over
// loopback, next to pgbench with as many clients running the same statement
// on the same cluster. Each side warms up, then runs several rounds; the
// requests per second of the slowest, the median and the fastest round and
// the latencies (median, p99) are printed. Not a CTest test: run it by hand;
// LOAD_BENCH_CLIENTS and LOAD_BENCH_SECONDS (per round) change the load.
#include "foundation/CommandCodes.h"
#include "server/tests/DataServerFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <semaphore>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace quendix::test {
namespace {

constexpr int kRounds = 3;
constexpr int kKeys = 1000;

int envInt(const char *name, int fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : std::max(1, v.toInt());
}

QString postgresProgram(const QString &name)
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &v : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed)) {
        const QString path = lib.filePath(v + QStringLiteral("/bin/") + name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QString();
}

void reportRounds(const char *what, std::vector<double> perSecond, std::vector<double> latenciesMs, int errors)
{
    std::sort(perSecond.begin(), perSecond.end());
    std::sort(latenciesMs.begin(), latenciesMs.end());
    const auto at = [&](double q) {
        return latenciesMs.empty() ? 0.0 : latenciesMs[size_t(q * double(latenciesMs.size() - 1))];
    };
    std::printf("%-34s requests/s min %8.0f median %8.0f max %8.0f", what, perSecond.front(),
                perSecond[perSecond.size() / 2], perSecond.back());
    if (!latenciesMs.empty())
        std::printf("   latency median %6.2f ms p99 %6.2f ms", at(0.5), at(0.99));
    std::printf("   errors %d\n", errors);
    std::fflush(stdout);
}

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU of this whole process: the server and the measuring clients.
double processCpu()
{
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0)
        return 0;
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double threadCpu()
{
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Fields of /proc/<pid>/stat after the command: state is field 3.
QList<QByteArray> statFields(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 2).split(' ');
}

// CPU seconds of each process of the database cluster (the postmaster's
// children: backends and the engine's own workers).
QHash<qint64, double> engineCpu(qint64 postmaster)
{
    const double tick = double(::sysconf(_SC_CLK_TCK));
    QHash<qint64, double> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> f = statFields(pid);
        if (f.size() > 12 && (pid == postmaster || f[1].toLongLong() == postmaster))
            out.insert(pid, double(f[11].toLongLong() + f[12].toLongLong()) / tick);
    }
    return out;
}

// What the engine's processes used between two readings; one that ended
// between them is left out, one that started counts whole.
double engineCpuUsed(const QHash<qint64, double> &from, const QHash<qint64, double> &to)
{
    double used = 0;
    for (auto it = to.constBegin(); it != to.constEnd(); ++it)
        used += it.value() - from.value(it.key(), 0.0);
    return used;
}

class LoadBench : public DataServerTest
{ };

TEST_F(LoadBench, ManySessionsNextToPgbench)
{
    const int clients = envInt("LOAD_BENCH_CLIENTS", 200);
    const int seconds = envInt("LOAD_BENCH_SECONDS", 2);
    // The fixture's own session comes on top of the measured ones.
    m_context.sessionLimit = clients + 1;
    db().ExecuteSql(QStringLiteral("CREATE TABLE BENCH_GOODS (ID integer PRIMARY KEY, NAME citext)"));
    db().ExecuteSql(QStringLiteral("INSERT INTO BENCH_GOODS SELECT g, '款号' || g FROM generate_series(1, $1) g"),
                    {Variant(kKeys)});

    // 0 warm-up, 1..kRounds measured rounds, kRounds + 1 stop.
    std::atomic<int> phase{0};
    std::atomic<int> ready{0};
    std::atomic<int> errors{0};
    std::vector<std::vector<int64_t>> counts(size_t(clients), std::vector<int64_t>(kRounds + 1, 0));
    std::vector<std::vector<float>> latencies(static_cast<size_t>(clients));
    // CPU of the clients' threads over the measured rounds, in microseconds.
    std::atomic<int64_t> clientCpuUs{0};
    std::vector<std::thread> threads;
    std::counting_semaphore<> logons(8);
    const uint16_t port = m_listener->port();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            bool counted = false; // in `ready`
            try {
                WireTestClient client(port);
                // A logon checks a slow password hash: a few at a time.
                logons.acquire();
                bool loggedOn = false;
                try {
                    if (client.connected()) {
                        MessageReader r = client.login(true, kUser, QStringLiteral("secret"), true, 60000);
                        loggedOn = r.code() == 0;
                        if (!loggedOn)
                            std::printf("session %d: logon refused %d %s\n", c, int(r.code()),
                                        r.atEnd() ? "" : r.readShortText().toUtf8().constData());
                    }
                } catch (...) {
                    logons.release();
                    throw;
                }
                logons.release();
                if (!loggedOn)
                    ++errors;
                ++ready;
                counted = true;
                if (!loggedOn)
                    return;
                MessageWriter w;
                int key = c;
                double cpuFrom = -1;
                for (int p = phase.load(); p <= kRounds; p = phase.load()) {
                    if (p >= 1 && cpuFrom < 0)
                        cpuFrom = threadCpu();
                    key = key % kKeys + 1;
                    w.reset();
                    w.addByte(0);
                    w.addShortText(QStringLiteral("BENCH_GOODS"));
                    w.addShortText(QStringLiteral("NAME"));
                    w.addShortText(QStringLiteral("ID"));
                    w.addVariantList({Variant(key)});
                    const auto start = std::chrono::steady_clock::now();
                    client.send(CMD_GETVALUE, w);
                    MessageReader r = client.reply(30000);
                    const auto end = std::chrono::steady_clock::now();
                    if (r.code() != 0 || VariantFromBytes(r.readBlock()).toString().isEmpty()) {
                        ++errors;
                        continue;
                    }
                    if (p >= 1) {
                        ++counts[size_t(c)][size_t(p)];
                        latencies[size_t(c)].push_back(std::chrono::duration<float, std::milli>(end - start).count());
                    }
                }
                if (cpuFrom >= 0)
                    clientCpuUs += int64_t((threadCpu() - cpuFrom) * 1e6);
            } catch (const std::exception &e) {
                std::printf("session %d: %s\n", c, e.what());
                ++errors;
                if (!counted)
                    ++ready;
            }
        });
    }
    while (ready.load() < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (errors.load() != 0) {
        phase = kRounds + 1;
        for (std::thread &t : threads)
            t.join();
        FAIL() << "logons failed";
    }
    const qint64 backend = db().Query(QStringLiteral("SELECT pg_backend_pid()")).value(0, 0).toInt64();
    const QList<QByteArray> backendStat = statFields(backend);
    const qint64 postmaster = backendStat.size() > 1 ? backendStat[1].toLongLong() : 0;
    std::this_thread::sleep_for(std::chrono::seconds(1)); // warm-up
    const double processFrom = processCpu();
    const QHash<qint64, double> engineFrom = engineCpu(postmaster);
    for (int r = 1; r <= kRounds; ++r) {
        phase = r;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    phase = kRounds + 1;
    const double processUsed = processCpu() - processFrom;
    const double engineUsed = engineCpuUsed(engineFrom, engineCpu(postmaster));
    for (std::thread &t : threads)
        t.join();
    std::vector<double> perSecond;
    for (int r = 1; r <= kRounds; ++r) {
        int64_t n = 0;
        for (const auto &c : counts)
            n += c[size_t(r)];
        perSecond.push_back(double(n) / double(seconds));
    }
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    reportRounds("server, GETVALUE", perSecond, all, errors.load());
    EXPECT_EQ(errors.load(), 0);
    int64_t requests = 0;
    for (const auto &c : counts) {
        for (int r = 1; r <= kRounds; ++r)
            requests += c[size_t(r)];
    }
    // The clients' threads run in this process too: what is left is the server's.
    const double serverUs =
        (processUsed - double(clientCpuUs.load()) / 1e6) * 1e6 / double(std::max<int64_t>(1, requests));
    const double engineUs = engineUsed * 1e6 / double(std::max<int64_t>(1, requests));
    std::printf("CPU per request: server %.1f us, database engine %.1f us (clients %.1f us); server / engine %.2f\n",
                serverUs, engineUs, double(clientCpuUs.load()) / double(std::max<int64_t>(1, requests)),
                engineUs > 0 ? serverUs / engineUs : 0.0);

    const QString pgbench = postgresProgram(QStringLiteral("pgbench"));
    if (pgbench.isEmpty()) {
        std::printf("pgbench not found under /usr/lib/postgresql/*/bin\n");
        return;
    }
    QTemporaryFile script;
    ASSERT_TRUE(script.open());
    script.write(
        QStringLiteral("\\set id random(1, %1)\nSELECT NAME FROM BENCH_GOODS WHERE ID = :id;\n").arg(kKeys).toUtf8());
    script.flush();
    const DbServerSettings s = PrivateCluster::instance().sessionSettings();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), s.privatePassword);
    env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c search_path=") + schema() + QStringLiteral(",public"));
    std::vector<double> pgPerSecond;
    // A count per client, not a duration: on a busy machine 200 connections
    // alone can outlast a short duration, and the rate excludes them.
    const int perClient = std::max(20, int(perSecond.back()) * seconds / clients);
    for (int r = 0; r <= kRounds; ++r) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(pgbench,
                {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(clients), QStringLiteral("-j"),
                 QStringLiteral("8"), QStringLiteral("-t"), QString::number(perClient), QStringLiteral("-f"),
                 script.fileName(), QStringLiteral("-h"), s.privateSocketFolder, QStringLiteral("-p"),
                 QString::number(s.privatePort), QStringLiteral("-U"), s.privateUser, DbName()});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QByteArray err = p.readAllStandardError();
        if (!err.isEmpty())
            std::printf("pgbench: %s\n", err.left(2000).constData());
        if (!out.contains(QStringLiteral("tps = ")))
            std::printf("pgbench said: %s\n", out.toUtf8().constData());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("tps = ([0-9.]+)")).match(out);
        ASSERT_TRUE(p.exitCode() == 0 && m.hasMatch()) << out.toStdString();
        if (r > 0)
            pgPerSecond.push_back(m.captured(1).toDouble());
    }
    reportRounds("pgbench, same statement", pgPerSecond, {}, 0);
    std::sort(perSecond.begin(), perSecond.end());
    std::sort(pgPerSecond.begin(), pgPerSecond.end());
    std::printf("server at %.2f of pgbench's requests per second (medians)\n",
                perSecond[perSecond.size() / 2] / std::max(1.0, pgPerSecond[pgPerSecond.size() / 2]));
}

} // namespace
} // namespace quendix::test
