#pragma once

// One whole statement: its first word picks the grammars that may read it,
// tried in a fixed order; then an optional ";" and the end of the text.

#include "language/grammar/parse_context.hpp"
#include "language/parse/parsed_statement.hpp"

#include <string_view>

namespace yvo::query::grammar {

// What a text that begins no statement is expected to hold.
inline constexpr std::string_view statement_list_text =
    "ALTER TABLE, ANALYZE, COPY, CREATE TABLE, CREATE AGGREGATED TABLE, DELETE, DROP TABLE, IMPORT, INSERT "
    "INTO, "
    "ORDERBOOK, SLIPPAGE, NUKE, PUT, SELECT, UPDATE, SHOW GRANTS ON, SHOW TABLE, SHOW TABLES, SHOW "
    "DISK_USAGE, TRIM "
    "TABLE, GRANT or REVOKE, RELOAD USER CONFIG, REPAIR, CREATE USER, DROP USER, ALTER USER, SHOW USER, SHOW "
    "USERS, "
    "ATTACH TAGS, DETACH TAGS, GET TAGS, SET USER_PROPERTY, DROP USER_PROPERTY, SHOW USER_PROPERTY";

inline constexpr std::string_view end_of_statement_text = "end of input and ';'";

// The whole text as one statement. Every failure is an expectation failure:
// a first word that begins no statement, a statement whose grammars all give
// up (reported at its first word with the text the last one recorded), or
// text after the statement and its optional ";".
bool parse_statement(parse_context & context, ast::parsed_statement & statement);

} // namespace yvo::query::grammar
