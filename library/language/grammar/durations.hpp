#pragma once

// Duration literals: '90s', '1h 30min', '-250ms', '2y 6mon', '1w 3d 12h'. A
// count is written right against its unit word; terms are separated by
// blanks. All are lexemes that fail softly on a mismatch; only arithmetic
// that would leave 64 bits (or a date count beyond 32 bits) ends the parse
// with an expectation failure instead of wrapping.

#include "language/grammar/parse_context.hpp"
#include "time/duration.hpp"

#include <cstdint>

namespace yvo::query::grammar {

// What an overflowing duration reports, and a date term whose count (in
// days for weeks) leaves 32 bits.
inline constexpr std::string_view duration_in_range = "a duration that fits in 64 bits";
inline constexpr std::string_view date_term_in_range = "a duration that fits in 32 bits";

// Time units only (h to ns): a signed count of nanoseconds.
bool parse_time_duration(parse_context & context, std::int64_t & nanoseconds);

// Date terms (y, mon, w, d) then time terms; signed counts. The seconds and
// nanoseconds are normalised: nanoseconds in [0, 1e9), the sign on the
// seconds ('-1500ms' is -2 s + 500 000 000 ns).
bool parse_datetime_duration(parse_context & context, time::duration & value);
// The same with counts that carry no sign.
bool parse_unsigned_datetime_duration(parse_context & context, time::duration & value);

// Every field negated: -(1 s 500 000 000 ns) is -1 s -500 000 000 ns, so the
// span stays 1.5 s long. Fails on a field at the smallest 64-bit value.
bool negate(time::duration & value) noexcept;

} // namespace yvo::query::grammar
