#pragma once

#include "time/timespec.hpp"

#include <cstdint>

namespace yvo {

// One value with its timestamp and the number of values it stands for.
template <typename Value> struct data_point
{
    yvo::timespec timestamp;
    Value value;
    std::uint64_t count;
};

} // namespace yvo
