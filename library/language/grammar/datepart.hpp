#pragma once

#include "language/grammar/parse_context.hpp"
#include "time/calendar_filters.hpp"

namespace yvo::query::grammar {

// DATEPART(weekday, $timestamp) <relation> weekday-name, or
// DATEPART(year|month|day, $timestamp) <relation> integer. Fails softly
// without the whole word DATEPART; after it every mismatch is an expectation
// failure. Part words, relations and weekday names match in lower case only,
// except the word weekday.
bool parse_datepart(parse_context & context, time::datepart_spec & out);

} // namespace yvo::query::grammar
