#pragma once

// Pieces that several statement grammars share: optional punctuation, the
// IF NOT EXISTS and WITH TAGS clauses, column definition lists, quoted name
// lists, TRUE / FALSE, and the conversion of calendar durations into fixed
// lengths.

#include "language/grammar/keyword_table.hpp"
#include "language/grammar/parse_context.hpp"
#include "language/parse/column_description.hpp"
#include "time/duration.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::grammar {

// One optional character after blanks; a mismatch gives the blanks back.
bool optional_character(parse_context & context, char c) noexcept;

// A keyword table as a required element: a miss fails after the blanks.
template <typename T> void expect_symbol(parse_context & context, const symbols_parser<T> & table, T & value)
{
    if (table.parse(context, value)) return;
    context.skip();
    context.fail(unnamed_rule);
}

// Skip blanks, then a lexeme that must match; the failure is placed after
// the blanks.
template <typename Lexeme> void expect_lexeme(parse_context & context, Lexeme lexeme)
{
    context.skip();
    context.expect(lexeme());
}

// IF NOT EXISTS, recording "NOT" and "EXISTS" before each required word;
// false without IF.
bool parse_if_not_exists(parse_context & context);

// WITH TAGS = [ 'tag', ... ] with the texts of the table definition
// statements; "WITH" is recorded whether or not the clause is there.
void parse_tags_clause(parse_context & context, std::vector<std::string> & tags);

// column_definition {"," column_definition}, recording "',' or ')'" after
// each; a definition is required after every comma.
void parse_column_definitions(parse_context & context, std::vector<column_description> & columns);

// 'name' {"," 'name'}: a comma not followed by a quoted name is left unread.
bool parse_quoted_names(parse_context & context, std::vector<std::string> & names);

// TRUE or FALSE in any case, without a whole-word test, after blanks.
bool parse_boolean_word(parse_context & context, bool & value) noexcept;

// A calendar span with a month of 2 629 746 s and a year of twelve months,
// truncated toward zero. A length beyond 64 bits comes out of range on the
// same side (the largest or smallest value a caller can refuse) instead of
// wrapping.
std::int64_t duration_to_milliseconds(const time::duration & d) noexcept;
std::int64_t duration_to_seconds(const time::duration & d) noexcept;
// The nanoseconds the span holds beyond its whole seconds, of its sign.
std::int64_t duration_subsecond_nanoseconds(const time::duration & d) noexcept;
// The nanoseconds the span holds beyond its whole milliseconds, of its sign.
std::int64_t duration_submillisecond_nanoseconds(const time::duration & d) noexcept;

} // namespace yvo::query::grammar
