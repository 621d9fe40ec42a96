#pragma once

#include "time/timespec.hpp"

namespace yvo {

// A reading of the real-time clock that is later than the clock was when the
// call began, so two calls in a row on one thread give different, increasing
// values while the clock does not go back.
yvo::timespec timestamp() noexcept;

} // namespace yvo
