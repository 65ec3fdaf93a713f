#pragma once

#include "server/db/DbConnection.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

struct pg_conn;

namespace quendix::test {

// A bare libpq connection opened with the parameters of one of ours, for
// benchmarks that put our layers next to libpq alone.
class PlainLibpq
{
public:
    explicit PlainLibpq(const DbConnectionParams &params);
    ~PlainLibpq();
    PlainLibpq(const PlainLibpq &) = delete;
    PlainLibpq &operator=(const PlainLibpq &) = delete;

    // Runs a statement, touches every value as text and returns the row
    // count; throws with the server's message when it fails.
    int64_t query(const QByteArray &sql);

private:
    pg_conn *m_conn = nullptr;
    size_t m_touched = 0; // keeps the reads of the values from being left out
};

// Milliseconds per call of `f` over `count` calls.
template<typename F>
double MeanMs(int count, F &&f);

// Milliseconds per call of `f`: one warm-up round, then `rounds` rounds of
// `count` calls; the fastest round, the median one and the slowest.
struct RoundTimes {
    double min = 0;
    double median = 0;
    double max = 0;
};
template<typename F> RoundTimes TimeRounds(int rounds, int count, F &&f);
// Two things timed side by side: rounds of `f` and `g` alternate, so that a
// change in the machine's load between them does not show as a difference.
struct PairTimes {
    RoundTimes first;
    RoundTimes second;
};
template<typename F, typename G> PairTimes TimeRoundsSideBySide(int rounds, int count, F &&f, G &&g);
RoundTimes RoundTimesOf(std::vector<double> perRound);
// One line: a figure of ours and its anchor from the same run, each as min,
// median and max, and the ratio of the medians.
void PrintSideBySide(const char *what, const RoundTimes &ours, const char *anchor, const RoundTimes &theirs,
                     const char *unit = "ms");

// A thread that echoes small messages over TCP loopback: one round trip is
// what any request over the network pays besides the database.
class LoopbackEcho
{
public:
    LoopbackEcho();
    ~LoopbackEcho();
    LoopbackEcho(const LoopbackEcho &) = delete;
    LoopbackEcho &operator=(const LoopbackEcho &) = delete;

    void roundTrip();

private:
    void stop();

    int m_listener = -1;
    int m_fd = -1;
    std::thread m_echo;
};

} // namespace quendix::test

#include <QElapsedTimer>

template<typename F>
double quendix::test::MeanMs(int count, F &&f)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        f();
    return double(timer.nsecsElapsed()) / 1e6 / double(count);
}

template<typename F> quendix::test::RoundTimes quendix::test::TimeRounds(int rounds, int count, F &&f)
{
    MeanMs(count, f);
    std::vector<double> perRound;
    for (int r = 0; r < rounds; ++r)
        perRound.push_back(MeanMs(count, f));
    return RoundTimesOf(std::move(perRound));
}

template<typename F, typename G>
quendix::test::PairTimes quendix::test::TimeRoundsSideBySide(int rounds, int count, F &&f, G &&g)
{
    MeanMs(count, f);
    MeanMs(count, g);
    std::vector<double> first;
    std::vector<double> second;
    for (int r = 0; r < rounds; ++r) {
        first.push_back(MeanMs(count, f));
        second.push_back(MeanMs(count, g));
    }
    return {RoundTimesOf(std::move(first)), RoundTimesOf(std::move(second))};
}
