#pragma once

// How a push column stores NULL, by value kind.

#include <yvo/value_records.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace yvo::query {

inline constexpr std::int64_t push_int64_null = std::numeric_limits<std::int64_t>::min();
inline constexpr yvo_timespec_t push_timestamp_null{push_int64_null, push_int64_null};

// The quiet NaN 0x7FF8000000000000.
inline double push_double_null() noexcept
{
    return std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
}

// The double an int64 is written as into a DOUBLE column: the int64 NULL
// stays NULL, where a plain conversion would store -9.2e18.
inline double push_double_of(std::int64_t value) noexcept
{
    return value == push_int64_null ? push_double_null() : static_cast<double>(value);
}

} // namespace yvo::query
