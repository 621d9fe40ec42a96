#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string_view>

namespace yvo::util {

// A decimal number made only of digits (leading zeros allowed). Anything else,
// an empty text or a value past 2^64 - 1 gives generic "invalid argument" and
// leaves `out` unchanged.
boost::system::error_code int_from_string(std::string_view text, std::uint64_t & out) noexcept;

// The same with an optional leading "-", within the signed 64-bit range
// (-9223372036854775808 included). No "+", no blanks, not "-" alone.
boost::system::error_code int_from_string(std::string_view text, std::int64_t & out) noexcept;

} // namespace yvo::util
