#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/join_keywords.hpp"

namespace yvo::query::grammar {

// INTERPOLATE ( method = M [, limit_direction = D] ): fails softly without
// the whole word INTERPOLATE, every later element is past the point of no
// return. Without a direction, forward.
bool parse_interpolate_clause(parse_context & context, interpolation_spec & interpolation);

} // namespace yvo::query::grammar
