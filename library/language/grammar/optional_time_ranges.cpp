#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/range_clause.hpp"
#include "language/parse/default_time_ranges.hpp"

namespace yvo::query::grammar {

void parse_optional_time_ranges(parse_context & context, time_ranges_spec & ranges, bool record_in)
{
    if (record_in) context.record("IN");
    if (context.whole_word("IN"))
        parse_time_ranges_spec(context, ranges);
    else
        ranges = default_time_ranges();
}

} // namespace yvo::query::grammar
