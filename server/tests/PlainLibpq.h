#pragma once

#include "server/db/DbConnection.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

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
