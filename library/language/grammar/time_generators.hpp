#pragma once

// The timeline generator of an ASOF JOIN against generated timestamps and the
// grouped span of an ORDERBOOK statement.

#include "language/grammar/parse_context.hpp"
#include "language/parse/time_literals.hpp"

namespace yvo::query::grammar {

// [RANGE] ( first , second | +/-offset , step ) then optional month, weekday
// and time filters. Never fails softly: everything after the optional RANGE
// is past the point of no return.
bool parse_time_ranges_join(parse_context & context, time_ranges_join_spec & out);

// point , point | +/-duration , duration | $timestamp; ordered. Fails softly
// as a whole.
bool parse_grouped_time_range(parse_context & context, grouped_time_interval & value);

} // namespace yvo::query::grammar
