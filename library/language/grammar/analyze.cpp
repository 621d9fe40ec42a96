#include "language/grammar/data_statements.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/separated_list.hpp"

namespace yvo::query::grammar {

bool parse_analyze_statement(parse_context & context, ast::parsed_analyze & statement)
{
    if (!context.whole_word("ANALYZE")) return false;
    const char * after_keyword = context.pos;
    ast::parsed_analyze read;
    context.record("'*' or column_name, ...");
    if (!context.character('*')) {
        context.expect(parse_separated(context, read.columns, [&](std::string & name) {
            context.skip();
            return parse_identifier_string(context, name);
        }));
    }
    context.record("FROM");
    if (!context.whole_word("FROM")) {
        // The columns, FROM and IN form one group: its failure is placed
        // where the group began.
        context.pos = after_keyword;
        context.fail(unnamed_rule);
    }
    context.expect(parse_table_sources(context, read.tables));
    parse_optional_time_ranges(context, read.time_ranges, true);
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
