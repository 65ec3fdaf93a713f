// 200 sessions sending small GETVALUE requests at once to a real server over
// loopback, next to pgbench with as many clients running the same statement
// on the same cluster. Each side warms up, then runs several rounds; the
// requests per second of the slowest, the median and the fastest round, the
// latencies (median, p99) and each round's server CPU per request next to
// the engine's are printed. Run by hand for the figures;
// LOAD_BENCH_CLIENTS and LOAD_BENCH_SECONDS (per round) change the load.
#include "foundation/CommandCodes.h"
#include "foundation/tests/BenchMode.h"
#include "server/tests/DataServerFixture.h"
#include "server/tests/PlainLibpq.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <semaphore>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

namespace quendix::test {
namespace {

const int kRounds = BenchSize(5, 2);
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

double toSeconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU seconds of this process, every thread.
double processCpu()
{
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0)
        return 0.0;
    return toSeconds(u.ru_utime) + toSeconds(u.ru_stime);
}

// CPU seconds of the clients' threads, which share the process with the server.
double threadsCpu(std::vector<std::thread> &threads)
{
    double sum = 0.0;
    for (std::thread &t : threads) {
        clockid_t clock{};
        timespec ts{};
        if (::pthread_getcpuclockid(t.native_handle(), &clock) == 0 && ::clock_gettime(clock, &ts) == 0)
            sum += double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    return sum;
}

// CPU seconds of the engine: the postmaster, its live children and those it
// has reaped (a pgbench run's backends are gone when it ends).
double engineCpu(pid_t postmaster)
{
    const double tick = double(::sysconf(_SC_CLK_TCK));
    double sum = 0.0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name in parentheses: state, ppid, ... utime (14), stime, cutime, cstime.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 15)
            continue;
        const pid_t parent = pid_t(f[1].toInt());
        if (pid == postmaster)
            sum += (f[11].toDouble() + f[12].toDouble() + f[13].toDouble() + f[14].toDouble()) / tick;
        else if (parent == postmaster)
            sum += (f[11].toDouble() + f[12].toDouble()) / tick;
    }
    return sum;
}

class LoadBench : public DataServerTest
{ };

TEST_F(LoadBench, ManySessionsNextToPgbench)
{
    const int clients = envInt("LOAD_BENCH_CLIENTS", BenchSize(200, 4));
    const int seconds = envInt("LOAD_BENCH_SECONDS", BenchSize(2, 1));
    // The fixture's own session comes on top of the measured ones, and the
    // last place is kept for the supervisor.
    m_context.sessionLimit = clients + 2;
    // Every measured session is the same user's.
    m_context.userSessionLimit = clients + 1;
    db().ExecuteSql(QStringLiteral("CREATE TABLE BENCH_GOODS (ID integer PRIMARY KEY, NAME citext)"));
    db().ExecuteSql(QStringLiteral("INSERT INTO BENCH_GOODS SELECT g, '款号' || g FROM generate_series(1, $1) g"),
                    {Variant(kKeys)});

    // 0 warm-up, 1..kRounds measured rounds, kRounds + 1 stop.
    std::atomic<int> phase{0};
    std::atomic<int> ready{0};
    std::atomic<int> errors{0};
    std::vector<std::vector<int64_t>> counts(size_t(clients), std::vector<int64_t>(kRounds + 1, 0));
    std::vector<std::vector<float>> latencies(static_cast<size_t>(clients));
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
                // Requests of the first sessions would starve the later
                // logons' engine connections: the warm-up waits for all.
                while (ready.load() < clients)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                MessageWriter w;
                int key = c;
                for (int p = phase.load(); p <= kRounds; p = phase.load()) {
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
    std::this_thread::sleep_for(std::chrono::seconds(1)); // warm-up
    const pid_t postmaster = PrivateCluster::instance().enginePid();
    // Each round's CPU: the process less the clients' threads, and the engine.
    std::vector<double> serverCpu, engineCpuUsed;
    double processAt = processCpu(), clientsAt = threadsCpu(threads), engineAt = engineCpu(postmaster);
    for (int r = 1; r <= kRounds; ++r) {
        phase = r;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double process = processCpu(), clientsNow = threadsCpu(threads), engine = engineCpu(postmaster);
        serverCpu.push_back((process - processAt) - (clientsNow - clientsAt));
        engineCpuUsed.push_back(engine - engineAt);
        processAt = process;
        clientsAt = clientsNow;
        engineAt = engine;
    }
    phase = kRounds + 1;
    for (std::thread &t : threads)
        t.join();
    std::vector<double> perSecond, serverUs, engineUs;
    for (int r = 1; r <= kRounds; ++r) {
        int64_t n = 0;
        for (const auto &c : counts)
            n += c[size_t(r)];
        perSecond.push_back(double(n) / double(seconds));
        serverUs.push_back(serverCpu[size_t(r - 1)] * 1e6 / double(std::max<int64_t>(1, n)));
        engineUs.push_back(engineCpuUsed[size_t(r - 1)] * 1e6 / double(std::max<int64_t>(1, n)));
    }
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    reportRounds("server, GETVALUE", perSecond, all, errors.load());
    EXPECT_EQ(errors.load(), 0);
    PrintSideBySide("server CPU per request", RoundTimesOf(serverUs), "engine CPU", RoundTimesOf(engineUs), "us");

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
    double pgEngineCpu = 0.0;
    int64_t pgTransactions = 0;
    // A count per client, not a duration: on a busy machine 200 connections
    // alone can outlast a short duration, and the rate excludes them.
    const int perClient = std::max(20, int(perSecond.back()) * seconds / clients);
    for (int r = 0; r <= kRounds; ++r) {
        const double engineAt = engineCpu(postmaster);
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
        if (r > 0) {
            pgPerSecond.push_back(m.captured(1).toDouble());
            pgEngineCpu += engineCpu(postmaster) - engineAt;
            pgTransactions += int64_t(clients) * perClient;
        }
    }
    reportRounds("pgbench, same statement", pgPerSecond, {}, 0);
    std::printf("engine CPU per pgbench statement %.1f us (connections included)\n",
                pgEngineCpu * 1e6 / double(std::max<int64_t>(1, pgTransactions)));
    std::sort(perSecond.begin(), perSecond.end());
    std::sort(pgPerSecond.begin(), pgPerSecond.end());
    std::printf("server at %.2f of pgbench's requests per second (medians)\n",
                perSecond[perSecond.size() / 2] / std::max(1.0, pgPerSecond[pgPerSecond.size() / 2]));
}

} // namespace
} // namespace quendix::test
