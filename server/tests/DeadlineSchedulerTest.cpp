// The one thread that does every deadline's work: the work runs outside the
// scheduler's lock, and a deadline cleared while its work runs is gone for
// good once clear returns, even when that work set it again.
#include "server/db/DeadlineScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace quendix::test {
namespace {

using namespace std::chrono_literals;

class Work final : public Deadline
{
public:
    explicit Work(std::function<void(Work &)> work)
        : m_work(std::move(work))
    {
    }
    std::atomic<int> runs{0};

private:
    void due() noexcept override
    {
        ++runs;
        m_work(*this);
    }
    std::function<void(Work &)> m_work;
};

TEST(DeadlineScheduler, WorkRunsOutsideItsLockAndAClearedDeadlineStaysCleared)
{
    DeadlineScheduler &scheduler = DeadlineScheduler::instance();
    // While one deadline's work waits (a rollback, a cancel), others are set
    // and cleared, and come due.
    std::promise<void> otherRan;
    Work other([&](Work &) { otherRan.set_value(); });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blockingStarted;
    Work blocking([&](Work &) {
        blockingStarted.set_value();
        released.wait();
    });
    scheduler.set(blocking, Deadline::Clock::now());
    blockingStarted.get_future().wait();
    const auto setAt = std::chrono::steady_clock::now();
    scheduler.set(other, Deadline::Clock::now() + 10ms);
    EXPECT_LT(std::chrono::steady_clock::now() - setAt, 100ms);
    release.set_value();
    EXPECT_EQ(otherRan.get_future().wait_for(5s), std::future_status::ready);
    scheduler.clear(blocking);
    scheduler.clear(other);

    // Work that sets its deadline again while its owner clears it.
    std::promise<void> started;
    Work again([&](Work &self) {
        if (self.runs == 1)
            started.set_value();
        std::this_thread::sleep_for(50ms);
        scheduler.set(self, Deadline::Clock::now() + 20ms);
    });
    scheduler.set(again, Deadline::Clock::now());
    started.get_future().wait();
    scheduler.clear(again);
    const int runs = again.runs;
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(again.runs, runs);
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace quendix::test
