#include "language/grammar/join_clause.hpp"

#include "language/grammar/durations.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/interpolate_clause.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/statement_keywords.hpp"
#include "language/grammar/time_generators.hpp"

namespace yvo::query::grammar {

namespace {

const symbols_parser<join_type> & asof_types()
{
    static const symbols_parser<join_type> table{"asof types", asof_types_symbols()};
    return table;
}

// [INTERPOLATE(...)] [WITH LOOKBACK duration], in this order.
void parse_join_options(parse_context & context, joined_table & join)
{
    parse_interpolate_clause(context, join.interpolation);
    if (!context.whole_word("WITH")) return;
    expect_keyword(context, "LOOKBACK");
    context.skip();
    context.expect(parse_datetime_duration(context, join.lookback));
}

bool parse_asof_join_range(parse_context & context, joined_table & join)
{
    if (!context.whole_word("ASOF")) return false;
    expect_keyword(context, "JOIN");
    time_ranges_join_spec generator;
    context.expect(parse_time_ranges_join(context, generator));
    join.type = join_type::time_ranges;
    join.ranges.ranges = std::move(generator.ranges);
    join.ranges.months = std::move(generator.months);
    join.ranges.weekdays = std::move(generator.weekdays);
    for (const auto & window : generator.times)
        join.ranges.time_windows.push_back({window.first, window.last});
    join.ranges.datepart = generator.datepart;
    join.step = generator.step;
    parse_join_options(context, join);
    return true;
}

bool parse_asof_join_tables(parse_context & context, joined_table & join)
{
    if (!asof_types().parse(context, join.type)) return false;
    expect_keyword(context, "ASOF");
    expect_keyword(context, "JOIN");
    context.expect(parse_qualified_table_sources(context, join.tables));
    parse_join_options(context, join);
    return true;
}

} // namespace

bool parse_join_clause(parse_context & context, joined_keys & keys)
{
    joined_keys read;
    context.expect(parse_qualified_table_sources(context, read.left_tables));
    joined_table join;
    if (parse_asof_join_range(context, join) || parse_asof_join_tables(context, join)) {
        read.type = join.type;
        read.right_tables = std::move(join.tables);
        read.ranges = std::move(join.ranges);
        read.step = join.step;
        read.interpolation = join.interpolation;
        read.lookback = join.lookback;
    }
    keys = std::move(read);
    return true;
}

bool parse_joined_from(parse_context & context, joined_keys & keys)
{
    context.skip();
    context.record("table_name or FIND(...), ... [(LEFT or RIGHT or OUTER) ASOF JOIN table_name]");
    context.expect(parse_join_clause(context, keys));
    return true;
}

} // namespace yvo::query::grammar
