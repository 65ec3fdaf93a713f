#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QJSEngine;

namespace quendix {

// Interrupts an engine whose script has run longer than its limit. The
// clock stops while the script waits for the user (a picker or a message
// box), so only the script's own running time counts.
class ScriptWatchdog
{
public:
    explicit ScriptWatchdog(QJSEngine &Engine);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog &) = delete;
    ScriptWatchdog &operator=(const ScriptWatchdog &) = delete;

    // Starts the clock for one run (nested runs keep the outer clock).
    void Start(std::chrono::milliseconds Limit);
    void Stop();
    void Pause();
    void Resume();
    // Whether the last run was stopped by the limit.
    bool Fired() const;

private:
    void watch();

    QJSEngine &m_engine;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_quit = false;
    int m_runs = 0;
    int m_paused = 0;
    bool m_fired = false;
    std::chrono::milliseconds m_left{0};
    std::chrono::steady_clock::time_point m_deadline;
    // Last, so it starts after the state it reads.
    std::thread m_thread;
};

// Stops the clock of the script being run while the user is asked.
class WatchdogPause
{
public:
    explicit WatchdogPause(ScriptWatchdog *Dog)
        : m_dog(Dog)
    {
        if (m_dog)
            m_dog->Pause();
    }
    ~WatchdogPause()
    {
        if (m_dog)
            m_dog->Resume();
    }
    WatchdogPause(const WatchdogPause &) = delete;
    WatchdogPause &operator=(const WatchdogPause &) = delete;

private:
    ScriptWatchdog *m_dog;
};

} // namespace quendix
