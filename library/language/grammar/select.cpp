#include "language/grammar/select.hpp"

#include "language/grammar/client_functions.hpp"
#include "language/grammar/condition.hpp"
#include "language/grammar/group_by.hpp"
#include "language/grammar/interpolate_clause.hpp"
#include "language/grammar/join_clause.hpp"
#include "language/grammar/order_by.hpp"
#include "language/grammar/over_clause.hpp"
#include "language/grammar/range_clause.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/restrict_to.hpp"
#include "language/parse/default_time_ranges.hpp"

namespace yvo::query::grammar {

namespace {

// keyword then, recorded, an unsigned 64-bit count; 0 without the keyword.
void parse_count_clause(parse_context & context, std::string_view keyword, std::string_view text,
                        std::uint64_t & count)
{
    count = 0;
    if (!context.whole_word(keyword)) return;
    context.record(text);
    context.skip();
    context.expect(context.raw_unsigned(count), unsigned_integer);
}

void parse_pivot(parse_context & context, std::optional<client_function> & pivot)
{
    if (!context.whole_word("PIVOT")) return;
    context.record("ON column_name");
    expect_keyword(context, "ON");
    client_function item;
    context.expect(parse_client_function(context, item));
    pivot = std::move(item);
}

void parse_named_windows(parse_context & context, std::vector<over_clause> & windows)
{
    over_clause window;
    if (!parse_named_window(context, window)) return;
    windows.push_back(std::move(window));
    for (;;) {
        backtrack next{context};
        over_clause more;
        if (!context.character(',') || !parse_named_window(context, more)) return;
        next.keep(true);
        windows.push_back(std::move(more));
    }
}

} // namespace

bool parse_select_statement(parse_context & context, ast::parsed_select & select)
{
    if (!context.whole_word("SELECT")) return false;
    context.record("'*', column_name or function(column_name), ...");
    context.expect(parse_client_functions(context, select.select_list));

    if (!(context.whole_word("FROM") && parse_joined_from(context, select.from))) select.from = joined_keys{};
    if (context.whole_word("IN"))
        parse_time_ranges_spec(context, select.time_ranges);
    else
        select.time_ranges = default_time_ranges();
    if (!parse_prewhere_clause(context, select.prewhere)) select.prewhere = true;
    if (!parse_where_clause(context, select.where)) select.where = true;
    if (!parse_restrict_to_clause(context, select.restrict_to)) select.restrict_to = restrict_to_clause{};
    if (!parse_group_by_clause(context, select.group_by)) select.group_by.clear();
    if (interpolation_spec read; parse_interpolate_clause(context, read))
        select.interpolation = read;
    else
        select.interpolation.reset();
    parse_pivot(context, select.pivot);
    if (!parse_having_clause(context, select.having)) select.having = true;
    parse_named_windows(context, select.named_windows);
    if (!parse_order_by_clause(context, select.order_by)) select.order_by.clear();
    parse_count_clause(context, "LIMIT", "max_rows_count", select.max_rows);
    parse_count_clause(context, "OFFSET", "skipped_rows_count", select.skipped_rows_count);
    return true;
}

} // namespace yvo::query::grammar
