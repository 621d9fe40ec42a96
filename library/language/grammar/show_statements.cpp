#include "language/grammar/admin_statements.hpp"
#include "language/grammar/common_clauses.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

namespace {

// SHOW WORD [ON] sources
template <typename Record>
bool parse_show_sources(parse_context & context, std::string_view word, bool on, Record & statement)
{
    if (!distinguishing_words(context, "SHOW", show_statements_text, word)) return false;
    if (on) expect_keyword(context, "ON");
    Record read;
    context.expect(parse_table_sources(context, read.tables));
    statement = std::move(read);
    return true;
}

} // namespace

bool parse_show_disk_usage_statement(parse_context & context, ast::parsed_show_disk_usage & statement)
{
    return parse_show_sources(context, "DISK_USAGE", true, statement);
}

bool parse_show_grants_statement(parse_context & context, ast::parsed_show_grants & statement)
{
    return parse_show_sources(context, "GRANTS", true, statement);
}

bool parse_show_table_statement(parse_context & context, ast::parsed_show_table & statement)
{
    return parse_show_sources(context, "TABLE", false, statement);
}

bool parse_show_tables_statement(parse_context & context, ast::parsed_show_tables & statement)
{
    if (!distinguishing_words(context, "SHOW", show_statements_text, "TABLES")) return false;
    ast::parsed_show_tables read;
    context.skip();
    context.record("end of input or LIMIT");
    if (context.whole_word("LIMIT")) {
        context.record("max_count");
        expect_lexeme(context, [&] { return context.raw_unsigned(read.max_count); });
    }
    statement = read;
    return true;
}

} // namespace yvo::query::grammar
