#pragma once

#include "language/grammar/parse_context.hpp"

namespace yvo::query::grammar {

// The real numbers of expressions: [sign] (digits [. digits] | . digits)
// [exponent], with a decimal point or an exponent required, read in one pass
// (seventeen significant integer digits, the fraction while it fits 64 bits,
// one final scaling by a power of ten). A lexeme: it skips nothing, and on a
// mismatch, including a scale beyond the double range, nothing moves.
bool parse_expression_real(parse_context & context, double & value) noexcept;

} // namespace yvo::query::grammar
