#pragma once

#include <cstdint>

namespace yvo::query {

// How ROUND settles a value between two representable ones.
enum class rounding_type : std::uint8_t
{
    nearest = 0, // halfway cases away from zero
    lower = 1,
    upper = 2,
    inward = 3,  // toward zero
    outward = 4, // away from zero
};

} // namespace yvo::query
