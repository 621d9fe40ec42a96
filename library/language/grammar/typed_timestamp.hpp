#pragma once

#include "language/grammar/parse_context.hpp"
#include "time/timespec.hpp"

namespace yvo::query::grammar::typed_timestamp {

// ::TIMESTAMP_NS, ::TIMESTAMP_MS or ::TIMESTAMP_S (whole words, any case, no
// blanks), applied to `value` in place: MS and S truncate the nanoseconds.
bool parse_timespec_cast(parse_context & context, timespec & value);

// 'YYYY-MM-DD hh:mm:ss[.f]' then an optional cast. A lexeme.
bool parse_quoted_timestamp(parse_context & context, timespec & value);

} // namespace yvo::query::grammar::typed_timestamp
