#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/point_value.hpp"

namespace yvo::query::grammar {

// A real (with a point or an exponent), an integer not followed by "-", an
// ip(...) literal, a generalized time point, a quoted string or NULL, tried
// in this order after blanks. Fails softly when none matches.
bool parse_point(parse_context & context, point_value & value);

} // namespace yvo::query::grammar
