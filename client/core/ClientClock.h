#pragma once

#include <QDateTime>

#include <functional>

namespace quendix {

// The local time that windows read for defaults and stamps. Tests set a
// clock of their own with ScopedClientClock; otherwise it is the system's.
QDateTime ClientNow();
// Days since 1899-12-30, as the wire carries it.
double ClientNowValue();

class ScopedClientClock final
{
public:
    explicit ScopedClientClock(std::function<QDateTime()> Source);
    ~ScopedClientClock();
    ScopedClientClock(const ScopedClientClock &) = delete;
    ScopedClientClock &operator=(const ScopedClientClock &) = delete;

private:
    std::function<QDateTime()> m_previous;
};

} // namespace quendix
