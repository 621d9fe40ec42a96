#include "language/grammar/condition.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

namespace {

// name {, name}: blanks before every name.
bool parse_column_run(parse_context & context, std::vector<std::string> & columns)
{
    backtrack rule{context};
    context.skip();
    std::string name;
    if (!parse_identifier_string(context, name)) return false;
    columns.push_back(std::move(name));
    for (;;) {
        backtrack next{context};
        if (!context.character(',')) break;
        context.skip();
        if (!parse_identifier_string(context, name)) break;
        next.keep(true);
        columns.push_back(std::move(name));
    }
    return rule.keep(true);
}

// ( {run} ): the runs may follow one another, so names apart by blanks alone
// are read as well. Fails softly, the whole parenthesis given back.
bool parse_duplicate_columns(parse_context & context, std::vector<std::string> & columns)
{
    backtrack rule{context};
    if (!context.character('(')) return false;
    std::vector<std::string> read;
    for (;;) {
        context.record("column_name or `)`");
        if (!parse_column_run(context, read)) break;
    }
    if (!context.character(')')) return false;
    columns = std::move(read);
    return rule.keep(true);
}

// WHERE DUPLICATE [(columns)]; gives WHERE back when DUPLICATE does not follow.
bool parse_where_duplicate(parse_context & context, ast::parsed_where_duplicate & clause)
{
    if (!distinguishing_words(context, "WHERE", "DUPLICATE", "DUPLICATE")) return false;
    ast::parsed_where_duplicate read;
    read.type =
        parse_duplicate_columns(context, read.columns) ? duplicate_type::listed : duplicate_type::bare;
    clause = std::move(read);
    return true;
}

} // namespace

bool parse_delete_statement(parse_context & context, ast::parsed_delete & statement)
{
    if (!distinguishing_words(context, "DELETE", "FROM", "FROM")) return false;
    ast::parsed_delete read;
    context.expect(parse_table_sources(context, read.tables));
    parse_optional_time_ranges(context, read.ranges, false);
    parse_where_duplicate(context, read.where_duplicate);
    parse_where_clause(context, read.where);
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
