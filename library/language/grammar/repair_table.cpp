#include "language/grammar/from_clause.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/parse/default_time_ranges.hpp"

namespace yvo::query::grammar {

bool parse_repair_table_statement(parse_context & context, ast::parsed_repair_table & statement)
{
    if (!distinguishing_words(context, "REPAIR", "TABLE", "TABLE")) return false;
    ast::parsed_repair_table read;
    context.expect(parse_table_sources(context, read.tables));
    if (context.whole_word("INDEX")) {
        read.kind = repair_kind::index;
        read.ranges = default_time_ranges();
    } else {
        read.kind = repair_kind::table;
        parse_optional_time_ranges(context, read.ranges, false);
    }
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
