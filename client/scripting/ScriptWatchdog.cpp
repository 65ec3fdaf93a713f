/*
 * Limits how long a script may run, using a thread that interrupts the engine once the deadline
 * passes. Start and Stop nest, as do Pause and Resume, and only the outermost pair acts. The mutex
 * guards the state shared with the thread, and the engine must outlive this object.
 */
#include "client/scripting/ScriptWatchdog.h"

#include <QJSEngine>

namespace quendix {

ScriptWatchdog::ScriptWatchdog(QJSEngine &Engine)
    : m_engine(Engine)
    , m_thread([this] { watch(); })
{
}

ScriptWatchdog::~ScriptWatchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ScriptWatchdog::Start(std::chrono::milliseconds Limit)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_runs++ > 0)
            return;
        m_fired = false;
        m_paused = 0;
        m_left = Limit;
        m_deadline = std::chrono::steady_clock::now() + Limit;
    }
    m_engine.setInterrupted(false);
    m_changed.notify_all();
}

void ScriptWatchdog::Stop()
{
    {
        const std::lock_guard lock(m_mutex);
        // Once m_runs is 0 the thread cannot fire, so the interrupt cleared below stays cleared.
        // m_fired is kept for Fired() until the next outermost Start.
        if (m_runs == 0 || --m_runs > 0)
            return;
    }
    m_changed.notify_all();
    m_engine.setInterrupted(false);
}

void ScriptWatchdog::Pause()
{
    const std::lock_guard lock(m_mutex);
    // With a limit of 10 s and a pause after 4 s, 6 s are kept for Resume.
    if (m_paused++ == 0 && m_runs > 0)
        m_left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
}

void ScriptWatchdog::Resume()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_paused == 0 || --m_paused > 0)
            return;
        m_deadline = std::chrono::steady_clock::now() + m_left;
    }
    m_changed.notify_all();
}

bool ScriptWatchdog::Fired() const
{
    const std::lock_guard lock(m_mutex);
    return m_fired;
}

void ScriptWatchdog::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_runs == 0 || m_paused > 0 || m_fired) {
            m_changed.wait(lock);
            continue;
        }
        const auto deadline = m_deadline;
        // A pause and resume during the wait moves m_deadline, so a timeout of the old one must
        // not count.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_runs > 0 && m_paused == 0 && !m_fired
            && m_deadline == deadline) {
            m_fired = true;
            // setInterrupted may be called from any thread.
            m_engine.setInterrupted(true);
        }
    }
}

} // namespace quendix
