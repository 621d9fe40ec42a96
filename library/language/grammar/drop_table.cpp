#include "language/grammar/from_clause.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

bool parse_drop_table_statement(parse_context & context, ast::parsed_drop_table & statement)
{
    if (!distinguishing_words(context, "DROP", "TABLE, USER or USER_PROPERTY", "TABLE")) return false;
    ast::parsed_drop_table read;
    if (context.whole_word("IF")) {
        expect_recorded_keyword(context, "EXISTS", "EXISTS");
        read.if_exists = true;
    }
    context.expect(parse_table_sources(context, read.tables));
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
