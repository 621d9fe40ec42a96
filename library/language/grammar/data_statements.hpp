#pragma once

// The grammars of PUT, NUKE, INSERT, GRANT, CREATE TABLE, CREATE AGGREGATED
// TABLE, COPY, ANALYZE, ALTER TABLE, IMPORT, ORDERBOOK and SLIPPAGE. Each
// fails softly until it has read the words that tell it from the other
// statements of its first word; after them it succeeds or ends the parse.

#include "language/grammar/parse_context.hpp"
#include "language/parse/data_statements.hpp"
#include "language/parse/order_book_statements.hpp"

namespace yvo::query::grammar {

bool parse_put_statement(parse_context & context, ast::parsed_put & statement);
bool parse_nuke_statement(parse_context & context, ast::parsed_nuke & statement);
bool parse_insert_statement(parse_context & context, ast::parsed_insert_table & statement);
bool parse_grant_statement(parse_context & context, ast::parsed_grant & statement);
bool parse_create_table_statement(parse_context & context, ast::parsed_create_table & statement);
bool parse_create_aggregated_table_statement(parse_context & context,
                                             ast::parsed_create_aggregated_table & statement);
bool parse_copy_statement(parse_context & context, ast::parsed_copy_select & statement);
bool parse_analyze_statement(parse_context & context, ast::parsed_analyze & statement);
bool parse_alter_table_statement(parse_context & context, ast::parsed_alter_table & statement);
bool parse_import_statement(parse_context & context, ast::parsed_import_table & statement);
bool parse_orderbook_statement(parse_context & context, ast::parsed_orderbook & statement);
bool parse_slippage_statement(parse_context & context, ast::parsed_slippage & statement);

// The keywords of one file format grammar: COPY's export format and
// IMPORT's format clause differ only in these. An empty `escape` word means
// the grammar has no escape option; an empty own text means the option set
// records nothing before it is tried.
struct file_format_words
{
    std::string_view delimiter;
    std::string_view quote;
    std::string_view escape;
    std::string_view header;
};

// CSV | TSV | PARQUET (no whole-word test) | [ options ]. Never fails
// softly: without a format word the bracket is required.
void parse_file_format(parse_context & context, ast::file_format_args & args,
                       const file_format_words & words);

} // namespace yvo::query::grammar
