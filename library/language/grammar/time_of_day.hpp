#pragma once

#include "language/grammar/parse_context.hpp"

#include <cstdint>

namespace yvo::query::grammar {

// The printed description of the fraction digits.
inline constexpr std::string_view fraction_uint = "<fraction uint>";

// "." then, past the point of no return, one to nine digits read as a
// fraction of a second in nanoseconds. Without a "." nothing is read and
// `nanoseconds` is 0.
bool parse_fraction(parse_context & context, std::int64_t & nanoseconds);

// hh:mm[:ss[.fraction]], one or two digits per field, no field range-checked;
// nanoseconds since midnight. A lexeme: nothing skipped.
bool parse_clock_time(parse_context & context, std::int64_t & nanoseconds);

} // namespace yvo::query::grammar
