#include "language/grammar/from_clause.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

bool parse_trim_statement(parse_context & context, ast::parsed_trim & statement)
{
    if (!context.whole_word("TRIM")) return false;
    expect_recorded_keyword(context, "TABLE", "TABLE");
    ast::parsed_trim read;
    context.expect(parse_table_sources(context, read.tables));
    parse_optional_time_ranges(context, read.ranges, true);
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
