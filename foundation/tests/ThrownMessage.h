#pragma once

#include "foundation/Exception.h"

#include <QString>

#include <functional>

namespace quendix::test {

// The message of the Exception F throws, "" when it throws none.
inline QString ThrownMessage(const std::function<void()> &F)
{
    try {
        F();
    } catch (const Exception &e) {
        return e.message();
    }
    return QString();
}

} // namespace quendix::test
