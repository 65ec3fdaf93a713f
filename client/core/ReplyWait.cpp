#include "client/core/ReplyWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace quendix {

namespace {

// On one processor a look would only hold back the server it waits for.
const bool g_manyProcessors = std::thread::hardware_concurrency() > 1;

} // namespace

bool ReplyWait::readableSoon(int fd)
{
    if (!g_manyProcessors || m_typical > kLook)
        return false;
    const auto end = std::chrono::steady_clock::now() + kLook;
    do {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, 0);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false; // the caller's own wait reports it
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void ReplyWait::replied(std::chrono::nanoseconds took)
{
    // A long command says little of the next one: it only stops the looks
    // for a few replies.
    const std::chrono::nanoseconds counted = std::min<std::chrono::nanoseconds>(took, 4 * kLook);
    m_typical = (m_typical * 3 + counted) / 4;
}

} // namespace quendix
