#pragma once

#include <boost/json/value.hpp>

#include <cstdint>

namespace yvo::json::detail {

enum class number_reading
{
    accepted,
    // A number out of the rule's range: the target becomes 0.
    refused,
    // Not a number at all: the target is left alone.
    not_a_number,
};

// A non-negative integer, any unsigned integer, or a whole double in
// [0, 18446744073709549568] that converts exactly.
number_reading read_unsigned(const boost::json::value & value, std::uint64_t & out) noexcept;

// Any signed integer, an unsigned one below 2^63, or a whole double in
// [-9223372036854774784, 9223372036854774784] that converts exactly.
number_reading read_signed(const boost::json::value & value, std::int64_t & out) noexcept;

} // namespace yvo::json::detail
