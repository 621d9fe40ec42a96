#pragma once

// What follows FROM in a SELECT: the table sources, then at most one ASOF
// join, against tables (LEFT, RIGHT or FULL ASOF JOIN sources) or against a
// generated line of timestamps (ASOF JOIN RANGE(...)), each optionally with
// INTERPOLATE(...) and WITH LOOKBACK duration.

#include "language/grammar/parse_context.hpp"
#include "language/parse/joined_keys.hpp"

namespace yvo::query::grammar {

// The sources and the join; the empty join when none follows. Never fails
// softly: an empty source list is an expectation failure.
bool parse_join_clause(parse_context & context, joined_keys & keys);

// Records the text of the whole FROM part, then the join clause.
bool parse_joined_from(parse_context & context, joined_keys & keys);

} // namespace yvo::query::grammar
