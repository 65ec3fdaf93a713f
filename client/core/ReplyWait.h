#pragma once

#include <chrono>

namespace quendix {

// The wait for the start of a reply. Most small requests are answered within
// a fraction of a millisecond, and sleeping in poll and being woken again
// costs about as much once more (most of all on virtual machines). So the
// wait first looks at the socket without sleeping, for a short while, as long
// as recent replies came that fast; a slow server or line costs it nothing.
class ReplyWait
{
public:
    static constexpr std::chrono::microseconds kLook{300};

    // Looks for data on fd for up to kLook when recent replies were quick;
    // true when the socket is readable (data, a hang-up or an error), false
    // when the caller must sleep in its own wait.
    bool readableSoon(int fd);
    // How long a reply took to start, slept for or not (counted up to 4 x kLook).
    void replied(std::chrono::nanoseconds took);

private:
    std::chrono::nanoseconds m_typical{0}; // moving average of recent replies
};

} // namespace quendix
