#pragma once

#include "language/grammar/parse_context.hpp"
#include "time/timespec.hpp"

#include <vector>

namespace yvo::query::grammar {

// An absolute time point, tried in this order: a named instant (epoch,
// yesterday, today, tomorrow, now, end_of_time; any case, an optional "()"),
// YYYY-M[M]-D[D]Thh:mm[:ss[.f]][Z], YYYY-M[M]-D[D], YYYY. A lexeme; named
// instants read the clock when they are matched.
bool parse_time_point(parse_context & context, timespec & value);

// ( point [, point]... ) of generalized time points, blanks skipped around
// every element; all or nothing.
bool parse_timepoints_list(parse_context & context, std::vector<timespec> & points);

} // namespace yvo::query::grammar
