#pragma once

// OVER (name), OVER ([PARTITION BY cols] [RANGE(bound, bound)]) and the
// WINDOW name AS (...) definitions of SELECT. A bound is $unbounded,
// $timestamp [+|- duration], a time point, or a signed duration.

#include "language/grammar/parse_context.hpp"
#include "language/parse/over_clause.hpp"

namespace yvo::query::grammar {

// Records "OVER"; fails softly without the whole word OVER, after it the
// parenthesised window is past the point of no return.
bool parse_over_clause(parse_context & context, over_clause & over);

// WINDOW (no whole-word test) then name AS ( ... ), every element after
// WINDOW past the point of no return.
bool parse_named_window(parse_context & context, over_clause & over);

} // namespace yvo::query::grammar
