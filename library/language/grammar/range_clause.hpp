#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/time_ranges_spec.hpp"

namespace yvo::query::grammar {

// The time restriction after IN: a range list, then optionally WITH MONTHS IN,
// WITH DAYS IN, WITH TIME IN (in this order) and WITH DATEPART(...). It never
// fails softly: the range list is past the point of no return.
bool parse_time_ranges_spec(parse_context & context, time_ranges_spec & out);

} // namespace yvo::query::grammar
