#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>

namespace quendix {

// Slows down guessing: after kFreeFailures wrong passwords for one user
// number from one address, each further attempt waits, twice as long as the
// one before, up to kMaxDelay, until kWindow passes without a wrong one.
// Shared by all sessions.
class LogonThrottle final
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::milliseconds kFirstDelay{1000};
    static constexpr std::chrono::milliseconds kMaxDelay{16000};

    struct Wait {
        std::chrono::milliseconds delay{0};
        bool firstOfRun = false; // the first wait since the failures began: log it
    };

    // How long the attempt about to be checked must wait.
    Wait before(int32_t user, const QString &address, Clock::time_point now = Clock::now());
    void failed(int32_t user, const QString &address, Clock::time_point now = Clock::now());
    void succeeded(int32_t user, const QString &address);
    // The passwords one user's sessions check for others go one at a time:
    // false while another of his is waiting or being checked.
    bool takeCheckOf(int32_t askedBy);
    void releaseCheckOf(int32_t askedBy);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last; // of the latest wrong password
        bool logged = false;
    };
    static QString keyOf(int32_t user, const QString &address);
    void prune(Clock::time_point now);

    QMutex m_lock;
    QHash<QString, Entry> m_entries;
    QSet<int32_t> m_checkingAskers;
};

} // namespace quendix
