#pragma once

#include <cstdint>

namespace yvo::log {

// A record passes when its level is at or above the logger's level.
enum class level : std::uint8_t
{
    detailed = 0,
    debug = 1,
    info = 2,
    warning = 3,
    error = 4,
    panic = 5,
};

} // namespace yvo::log
