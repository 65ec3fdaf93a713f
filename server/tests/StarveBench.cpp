// One clerk's client loads a real server with as many sessions as it may
// have (user 13 of company 2; "several users": 11 to 14, 50 sessions each),
// while a clerk of the same company (user 9) and one of another (user 7)
// make the small requests of their windows: a logon, a GETVALUE, a 20-row
// page, a receipt saved and posted. Their latencies are printed (median,
// p99, max) with the requests refused or over a second, first with the
// server quiet (the anchor) and then under each load, in the same run.
// Run by hand for the figures; STARVE_BENCH_SECONDS changes each phase.
#include "foundation/tests/BenchMode.h"
#include "server/tests/SessionLimitsHelpers.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quendix::test {
namespace {

// Quick mode fixes the phase at 1 second and the variable then has no effect. Unset or empty gives
// 5 seconds. Text that is no number reads as 0, which the lower bound lifts to 1, so a phase lasts
// at least a second.
int phaseSeconds()
{
    const QByteArray v = qgetenv("STARVE_BENCH_SECONDS");
    return BenchQuick() ? 1 : v.isEmpty() ? 5 : std::max(1, v.toInt());
}

// A call answered with an error code is counted in `refused` and also keeps its time in `ms`. One
// that threw is in `refused` alone, so the n printed is the number of answers, not of attempts.
struct Figures {
    std::vector<double> ms;
    int refused = 0;
    int slow = 0;
    std::string lastRefusal;
};

// The figures come by value, so sorting them here leaves the caller's in the order measured.
void print(const char *load, const char *what, Figures f)
{
    std::sort(f.ms.begin(), f.ms.end());
    // The rank is cut down to a whole index, with no interpolation: of 200 times the median is the
    // one at index 99 and p99 the one at 197. No times at all gives 0.
    const auto at = [&](double q) { return f.ms.empty() ? 0.0 : f.ms[size_t(q * double(f.ms.size() - 1))]; };
    std::printf("%-28s %-22s n %5zu  median %8.2f ms  p99 %8.2f ms  max %8.2f ms  over 1 s %3d  refused %3d %s\n", load,
                what, f.ms.size(), at(0.5), at(0.99), f.ms.empty() ? 0.0 : f.ms.back(), f.slow, f.refused,
                f.lastRefusal.c_str());
    std::fflush(stdout);
}

// The probe runs on the test's own thread, alone for the anchor or inside loaded(), which keeps
// the other sessions busy on one thread each meanwhile. Both print as they finish.
class StarveBench : public SessionRightsTest
{
protected:
    // A's sessions, each running `work` until the phase ends.
    void loaded(const char *load, const std::vector<int32_t> &users, int perUser,
                const std::function<void(WireTestClient &)> &work)
    {
        // The threads use plain pointers into this list, so it has to outlive them; they are
        // joined before it goes.
        std::vector<std::unique_ptr<WireTestClient>> sessions;
        for (int32_t user : users) {
            for (int i = 0; i < perUser; ++i) {
                auto c = std::make_unique<WireTestClient>(m_listener->port());
                // A session refused by its reply code is dropped, which closes its socket. The
                // count printed below is therefore the load really reached, which may be less than
                // users times perUser.
                if (c->login(true, user, QStringLiteral("secret"), true, 30000).code() == 0)
                    sessions.push_back(std::move(c));
            }
        }
        std::printf("%-28s %zu sessions of A\n", load, sessions.size());
        std::atomic<bool> stop{false};
        std::atomic<long> done{0};
        std::vector<std::thread> threads;
        for (auto &s : sessions) {
            // The pointer is captured by value because `s` names another session on the next turn.
            // The rest is shared by reference and stays alive until the joins.
            threads.emplace_back([&, c = s.get()] {
                while (!stop) {
                    try {
                        work(*c);
                        ++done;
                    } catch (const std::exception &) {
                        // An exception leaving a thread's function would end the whole program.
                        // The session just stops, and the load is one lighter for the rest of the
                        // phase.
                        return;
                    }
                }
            });
        }
        // Half a second for the load to build up before the first time is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        probe(load);
        // The flag is read between calls of `work`, so each join waits for the call its thread is
        // still in.
        stop = true;
        for (std::thread &t : threads)
            t.join();
        std::printf("%-28s A's requests answered: %ld\n", load, done.load());
    }

    // B's small requests for a phase, by user 9 (company 2) and user 7
    // (company 1) in turn.
    void probe(const char *load)
    {
        Figures logons, values, pages, saves;
        // Times one step, which may be several requests. The clock stops when the reply is in
        // hand, before its code is looked at.
        const auto time = [](Figures &f, const std::function<MessageReader()> &send) {
            const Clock::time_point asked = Clock::now();
            try {
                MessageReader r = send();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
                f.ms.push_back(ms);
                f.slow += ms > 1000 ? 1 : 0;
                if (r.code() != 0) {
                    ++f.refused;
                    f.lastRefusal = errorOf(r);
                }
            } catch (const std::exception &e) {
                ++f.refused;
                f.lastRefusal = e.what();
            }
        };
        const Clock::time_point end = Clock::now() + std::chrono::seconds(phaseSeconds());
        // The time is checked between rounds only, so a round begun just before the end is still
        // finished and counted.
        for (int round = 0; Clock::now() < end; ++round) {
            const bool two = round % 2 == 0;
            const int32_t user = two ? 9 : 7;
            const int corp = two ? 2 : 1;
            // A new connection each round gives each round a logon to measure. Connecting happens
            // here, outside the logon's time.
            auto b = std::make_unique<WireTestClient>(m_listener->port());
            // time() returns nothing, so a rise in this count is how a failed logon shows. The
            // other steps need the session and are skipped for that round.
            const size_t refusedBefore = size_t(logons.refused);
            time(logons, [&] { return b->login(true, user, QStringLiteral("secret"), true, 30000); });
            if (size_t(logons.refused) != refusedBefore)
                continue;
            time(values, [&] {
                return call(
                    CMD_GETVALUE,
                    [](MessageWriter &w) {
                        w.addByte(0);
                        w.addShortText(QStringLiteral("CARGO"));
                        w.addShortText(QStringLiteral("NAME"));
                        w.addShortText(QStringLiteral("ID"));
                        w.addVariantList({Variant(QStringLiteral("A"))});
                    },
                    b.get());
            });
            time(pages, [&] {
                return openDataSet(QStringLiteral("SELECT * FROM bscitems ORDER BY djbh, itemno"), 20, 1, b.get());
            });
            const QString djbh = QStringLiteral("B%1").arg(++m_receipts);
            time(saves, [&] {
                MessageReader r = saveReceipt(djbh, 1, b.get(), corp, corp * 10);
                // A refused save is returned as it is and nothing is posted, so that sample covers
                // the save alone.
                return r.code() != 0 ? r : post(djbh, 1, b.get(), corp);
            });
        }
        print(load, "logon", logons);
        print(load, "GETVALUE", values);
        print(load, "20-row page", pages);
        print(load, "receipt saved, posted", saves);
    }

    // Kept across the phases of the test, so that a later phase does not save a receipt under a
    // number already used.
    int m_receipts = 0;
};

// Waits up to two minutes for each part of the reply. A shorter wait could throw under heavy load,
// and the load's thread would then end.
MessageReader statement(WireTestClient &c, const char *sql)
{
    MessageWriter w;
    w.reset();
    statementItems(QString::fromUtf8(sql))(w);
    c.send(CMD_EXECSQL, w);
    return c.reply(120000);
}

// Nothing is asserted about the latencies; the printed lines are the result. The quiet phase must
// come first, before any load has touched the server.
TEST_F(StarveBench, SmallRequestsOfTheOthersUnderOneClientsLoad)
{
    letUserPost();
    // Whole-number division spreads 2000 rows over X0 to X100, with no pair of number and item
    // repeated: g = 45 becomes item 5 of X2. The X keeps them apart from the probe's own receipts,
    // which begin with B.
    sql("INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, unit_tax)"
        " SELECT 2, 96, 'X' || g / 20, g % 20, 'A', 1, 1 FROM generate_series(1, 2000) g");
    const int perUser = BenchSize(50, 3);
    probe("quiet (anchor)");
    loaded("cheap requests, one user", {13}, perUser, [](WireTestClient &c) { statement(c, "SELECT 1"); });
    // Each statement counts 3000 x 3000 = 9 million pairs, so the work is in the database and
    // hardly in the traffic.
    loaded("cross joins, one user", {13}, perUser, [](WireTestClient &c) {
        statement(c, "SELECT count(*) FROM generate_series(1, 3000) a, generate_series(1, 3000) b");
    });
    // One call sends two statements, so the count of answered requests rises by one for both.
    loaded("sorts and hash joins, one user", {13}, perUser, [](WireTestClient &c) {
        statement(c, "SELECT count(*) FROM (SELECT g, md5(g::text) m FROM generate_series(1, 300000) g ORDER BY 2) s");
        statement(c, "SELECT count(*) FROM generate_series(1, 300000) a JOIN generate_series(1, 300000) b ON a = b");
    });
    loaded("cheap requests, four users", {11, 12, 13, 14}, perUser,
           [](WireTestClient &c) { statement(c, "SELECT 1"); });
    loaded("cross joins, four users", {11, 12, 13, 14}, perUser, [](WireTestClient &c) {
        statement(c, "SELECT count(*) FROM generate_series(1, 3000) a, generate_series(1, 3000) b");
    });
}

} // namespace
} // namespace quendix::test
