#pragma once

#include "language/grammar/parse_context.hpp"
#include "time/timespec.hpp"

#include <cstdint>

namespace yvo::query::grammar {

// ANSI form, ODBC form, or datetime(time point); blanks skipped before each
// token. After "datetime(" the time point and ")" are past the point of no
// return.
bool parse_datetime(parse_context & context, timespec & value);

// The quoted typed timestamp, the datetime literal, or a time point, in this
// order, after blanks.
bool parse_generalized_timespec(parse_context & context, timespec & value);

// GEOHASH64(latitude, longitude): the 64-bit interleaved code; everything
// after the keyword is past the point of no return.
bool parse_geohash64(parse_context & context, std::uint64_t & value);
std::uint64_t geohash64_encode(double latitude, double longitude) noexcept;

// ip(a.b.c.d) as a << 24 | b << 16 | c << 8 | d; blanks around every token.
// Past the first octet the dots and octets are past the point of no return.
bool parse_ip(parse_context & context, std::uint32_t & value);
std::uint32_t pack_ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) noexcept;

// The grammar library's real number: sign, digits with an optional fraction
// and exponent, or nan / inf / infinity. With `strict`, digits alone are not
// a real; digits whose value overflows the double range are none either. A
// lexeme; on a mismatch nothing moves.
bool parse_real(parse_context & context, double & value, bool strict);

} // namespace yvo::query::grammar
