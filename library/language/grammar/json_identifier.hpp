#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/identifier.hpp"

namespace yvo::query::grammar {

// One JSON path step: a quoted member name, else a signed 32-bit position. A
// position beyond 32 bits is an expectation failure rather than a truncated
// number.
bool parse_json_index(parse_context & context, json_path_step & step);

// A qualified identifier, then optionally ::json and a path
// (->step)... ->>step, all without blanks. After "::" the word json and a
// complete path are past the point of no return.
bool parse_json_identifier(parse_context & context, identifier & value);

} // namespace yvo::query::grammar
