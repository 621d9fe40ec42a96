#pragma once

// The tokens a grammar requires past its point of no return, each failing
// with its printed description when the sink holds nothing.

#include "language/grammar/parse_context.hpp"

#include <string_view>

namespace yvo::query::grammar {

// One exact character after blanks.
void expect_character(parse_context & context, char c);
// Record `text`, then the character.
void expect_recorded_character(parse_context & context, std::string_view text, char c);
// A whole-word keyword after blanks.
void expect_keyword(parse_context & context, std::string_view word);
// Record `text`, then the whole-word keyword.
void expect_recorded_keyword(parse_context & context, std::string_view text, std::string_view word);

// The words that tell a statement from the others of its first word:
// `first`, then `text` recorded, then `second`, all whole words. Fails softly
// and gives everything back when either is missing; the text stays recorded.
bool distinguishing_words(parse_context & context, std::string_view first, std::string_view text,
                          std::string_view second);

} // namespace yvo::query::grammar
