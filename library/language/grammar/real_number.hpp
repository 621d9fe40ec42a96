#pragma once

#include "language/grammar/parse_context.hpp"

namespace yvo::query::grammar {

// The real numbers of expressions: [sign] (digits [. digits] | . digits)
// [exponent], with a decimal point or an exponent required. Its scale (the
// exponent, with seventeen significant integer digits and the fraction while
// it fits 64 bits) must lie within [-614, 308]; the value is the double
// nearest to every digit written. A lexeme: it skips nothing, and on a
// mismatch, including a scale beyond that, nothing moves.
bool parse_expression_real(parse_context & context, double & value) noexcept;

} // namespace yvo::query::grammar
