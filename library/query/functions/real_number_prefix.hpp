#pragma once

// The number a text begins with, read as the LOOKUP conversion reads real
// numbers: an optional sign, then digits with an optional point (a leading
// or trailing point allowed), then an exponent only when digits follow it;
// or "nan", "inf" and "infinity" in any case. What follows the longest such
// prefix is ignored; no blank is skipped.

#include <cstdint>
#include <optional>
#include <string_view>

namespace yvo::query {

std::optional<double> parse_real_number_prefix(std::string_view text) noexcept;

// Leading zeros, then decimal digits while the value stays a signed 64-bit
// number; no sign, no blank. Nothing for a text that does not begin with a
// digit or whose digits exceed the largest int64.
std::optional<std::int64_t> parse_unsigned_decimal_prefix(std::string_view text) noexcept;

} // namespace yvo::query
