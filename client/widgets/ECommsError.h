#pragma once

#include "foundation/Exception.h"

namespace quendix {

// A failure of the serial port component.
class ECommsError final : public Exception
{
public:
    using Exception::Exception;
};

} // namespace quendix
