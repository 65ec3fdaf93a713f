/*
 * Keeps one process-wide set of session values behind a mutex. Session hands out a copy and
 * UpdateSession runs a change under the lock, so fields set in one callback are seen together.
 */
#include "client/core/SessionValues.h"

#include "foundation/NumberRoutines.h"

#include <mutex>

namespace quendix {

namespace {

constexpr int kFlagDigits = 16;

struct SessionStore {
    std::mutex lock;
    SessionValues values;
};

SessionStore &store()
{
    static SessionStore s;
    return s;
}

bool flagAt(const QString &flags, int n)
{
    // Positions count from 1: in "0100000000000000" only switch 2 is on.
    return n >= 1 && n <= flags.size() && flags.at(n - 1) == u'1';
}

QString orDefault(const QString &text, const QString &fallback)
{
    // Only the test trims; a text that is not blank is returned with its spaces.
    return text.trimmed().isEmpty() ? fallback : text;
}

} // namespace

bool SessionValues::Switch(int n) const
{
    return flagAt(PUB_Switches, n);
}

bool SessionValues::MainOption(int n) const
{
    return flagAt(PUB_MainOptions, n);
}

void SessionValues::SetSwitches(int64_t kcbj)
{
    PUB_Switches = IntToBase(kcbj, 2, kFlagDigits);
    // Later edits of PUB_Switches do not touch this snapshot. The value 40960 gives
    // "1010000000000000", so flags 1 and 3 are set.
    m_logonSwitches = std::array<bool, 3>{Switch(1), Switch(2), Switch(3)};
}

bool SessionValues::logonSwitch(int n) const
{
    return m_logonSwitches ? (*m_logonSwitches)[static_cast<size_t>(n - 1)] : Switch(n);
}

void SessionValues::SetMainOptions(int64_t value)
{
    PUB_MainOptions = IntToBase(value, 2, kFlagDigits);
}

void SessionValues::SetDisplayFormats(const QString &price, const QString &quantity, const QString &amount)
{
    PUB_PriceDisplayFormat = orDefault(price, QStringLiteral("￥#.####"));
    PUB_QuantityDisplayFormat = orDefault(quantity, QStringLiteral("#.####"));
    PUB_AmountDisplayFormat = orDefault(amount, QStringLiteral("￥#.####"));
}

void SessionValues::SetBarcodeType(const QString &type)
{
    PUB_BarcodeType = orDefault(type, QStringLiteral("D"));
}

SessionValues Session()
{
    std::lock_guard lock(store().lock);
    return store().values;
}

void UpdateSession(const std::function<void(SessionValues &)> &change)
{
    std::lock_guard lock(store().lock);
    // The callback runs with the lock held, so it must not call Session, UpdateSession or
    // ResetSession: the mutex is not recursive.
    change(store().values);
}

void ResetSession()
{
    std::lock_guard lock(store().lock);
    // A new object also drops the logon's snapshot, so the three flags follow the switch text
    // again.
    SessionValues fresh;
    fresh.PUB_Dlfs = store().values.PUB_Dlfs;
    fresh.ClientMode = store().values.ClientMode;
    fresh.PUB_EXEPATH = store().values.PUB_EXEPATH;
    store().values = fresh;
}

} // namespace quendix
