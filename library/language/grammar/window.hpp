#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/time_literals.hpp"

namespace yvo::query::grammar {

// HOPPINGWINDOW([PARTITION BY cols,] size, hop), TUMBLINGWINDOW([PARTITION BY
// cols,] size) or INFINITEWINDOW([PARTITION BY cols]). A size is a duration or
// a row count of at most 32 bits. Every mismatch fails softly; only a broken
// quoted column name is an expectation failure.
bool parse_window_clause(parse_context & context, ast::parsed_window & window);

} // namespace yvo::query::grammar
