#pragma once

// Reads the digits after the decimal point of a seconds field as a fixed
// number of fraction digits (9 for nanoseconds): "5" gives 500000000, and
// digits past the ninth are dropped without rounding.

#include "time/ascii_digit.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace yvo::query {

// False, with `out` and `it` unchanged, for no input, a first character
// that is not a digit, or a run of digits beyond 64 bits.
template <int Digits, typename Int, typename Iterator>
bool parse_fixed_point_int(Int & out, Iterator & it, Iterator end)
{
    static_assert(Digits > 0 && Digits <= 18);
    if (it == end) return false;
    Iterator cursor = it;
    std::size_t consumed = 0;
    while (cursor != end && *cursor == '0') {
        ++cursor;
        ++consumed;
    }
    std::uint64_t value = 0;
    if (cursor != end && util::is_digit(*cursor)) {
        while (cursor != end && util::is_digit(*cursor)) {
            const auto digit = static_cast<std::uint64_t>(*cursor - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
            value = value * 10 + digit;
            ++cursor;
            ++consumed;
        }
    } else if (consumed == 0) {
        return false;
    }
    auto power_of_ten = [](std::size_t n) {
        std::uint64_t p = 1;
        for (std::size_t i = 0; i < n; ++i)
            p *= 10;
        return p;
    };
    constexpr auto digits = static_cast<std::size_t>(Digits);
    if (consumed <= digits)
        out = static_cast<Int>(value * power_of_ten(digits - consumed));
    else if (consumed - digits > 19)
        // A divisor beyond 64 bits: the value cannot reach it.
        out = 0;
    else
        out = static_cast<Int>(value / power_of_ten(consumed - digits));
    it = cursor;
    return true;
}

} // namespace yvo::query
