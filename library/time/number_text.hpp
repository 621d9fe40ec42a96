#pragma once

#include <cstdint>
#include <string>

namespace yvo {

// "120.563 KiB" for humanize_number(123456, "B", 1024): the count divided by
// base while it reaches it (at most eight times, the last prefix being " Yi"),
// written with up to three decimals, then the binary prefix and the unit.
// A unit of 26 characters or more gives an empty text; a null unit is empty.
std::string humanize_number(std::uint64_t count, const char * unit, double base);

} // namespace yvo

namespace yvo::util {

// Decimal digits, with "-" for a negative value.
std::string int_to_string(std::int64_t value);

} // namespace yvo::util
