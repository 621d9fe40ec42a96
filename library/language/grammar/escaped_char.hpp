#pragma once

#include "language/grammar/parse_context.hpp"

namespace yvo::query::grammar {

// \n, \r, \t, \\ or \' as the one character it stands for; anything else
// does not match and nothing moves.
bool parse_escaped_char(parse_context & context, char & value) noexcept;

} // namespace yvo::query::grammar
