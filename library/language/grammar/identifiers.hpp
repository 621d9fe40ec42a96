#pragma once

// The lexical floor of the query language: names, qualified identifiers and
// single-quoted strings. Every function here is a lexeme: it skips nothing,
// so a caller that skips blanks does so first. A mismatch at the first
// character leaves the position unchanged; a failure after an opening quote,
// a backslash or a qualifier's dot is an expectation failure.

#include "language/grammar/parse_context.hpp"
#include "language/parse/identifier.hpp"

#include <string>
#include <vector>

namespace yvo::query::grammar {

// A name that begins with "$" is folded to lower case; others stay as written.
void fold_dollar_identifier(std::string & text) noexcept;

// A letter, "_" or "$", then letters, digits, "_" and "$" (ASCII only).
bool parse_unquoted_identifier_string(parse_context & context, std::string & text);
// "...": one or more characters, a backslash taking the next one literally.
bool parse_quoted_identifier_string(parse_context & context, std::string & text);
// The bare form, else the double-quoted one.
bool parse_identifier_string(parse_context & context, std::string & text);
// '...': any characters, a backslash taking the next one literally.
bool parse_quoted_string(parse_context & context, std::string & text);

// qualifier.name or name (one level of qualifier).
bool parse_qualified_identifier(parse_context & context, identifier & value);
// A name, bare or quoted, without qualifier.
bool parse_identifier(parse_context & context, identifier & value);
// A bare name only.
bool parse_unquoted_identifier(parse_context & context, identifier & value);

// name [, name]...: blanks are skipped before each name and comma.
bool parse_grantee_list(parse_context & context, std::vector<std::string> & names);

} // namespace yvo::query::grammar
