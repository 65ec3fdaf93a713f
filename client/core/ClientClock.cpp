/*
 * One replaceable function, empty by default, stands behind both time calls. Scoped overrides swap
 * theirs in and put back the one they displaced, so nested overrides must end in reverse order.
 */
#include "client/core/ClientClock.h"

#include "foundation/DateTime.h"

#include <utility>

namespace quendix {

namespace {

// Windows read it on the GUI thread only.
std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QDateTime ClientNow()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

double ClientNowValue()
{
    return DateTimeValue::fromQDateTime(ClientNow());
}

ScopedClientClock::ScopedClientClock(std::function<QDateTime()> Source)
    : m_previous(std::exchange(source(), std::move(Source)))
{
}

ScopedClientClock::~ScopedClientClock()
{
    source() = std::move(m_previous);
}

} // namespace quendix
