#include "language/grammar/group_by.hpp"

#include "language/grammar/durations.hpp"
#include "language/grammar/json_identifier.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/separated_list.hpp"
#include "language/grammar/time_of_day.hpp"

namespace yvo::query::grammar {

namespace {

// start , duration
void parse_custom_start(parse_context & context, time::duration_with_start & value)
{
    context.record("start time or AS RANGE");
    if (context.whole_word("AS")) {
        expect_recorded_keyword(context, "RANGE", "RANGE");
        value.start_time = time::duration_with_start::as_range;
    } else {
        context.skip();
        std::int64_t nanoseconds = 0;
        context.expect(parse_clock_time(context, nanoseconds));
        value.start_time = time::duration_with_start::time_point{std::chrono::nanoseconds{nanoseconds}};
    }
    context.record("','");
    expect_character(context, ',');
    context.record("duration");
    context.skip();
    context.expect(parse_datetime_duration(context, value.group_duration));
}

// keyword ( start , duration )
template <typename Item>
bool parse_custom_item(parse_context & context, std::string_view keyword, Item & item)
{
    if (!context.whole_word(keyword)) return false;
    context.record("'('");
    expect_character(context, '(');
    Item read;
    parse_custom_start(context, read);
    context.record("')'");
    expect_character(context, ')');
    item = std::move(read);
    return true;
}

bool parse_group_by_item(parse_context & context, ast::group_by_item & item)
{
    if (ast::duration_with_day_start value; parse_custom_item(context, "WITH_DAY_START", value)) {
        item = std::move(value);
        return true;
    }
    if (ast::duration_with_start value; parse_custom_item(context, "WITH_START", value)) {
        item = std::move(value);
        return true;
    }
    backtrack rule{context};
    context.skip();
    if (time::duration width; parse_datetime_duration(context, width)) {
        item = width;
        return rule.keep(true);
    }
    // The column is read where the list keeps it; a name that fails softly
    // leaves a new identifier there, which the list drops.
    auto * column = std::get_if<identifier>(&item);
    if (column == nullptr) column = &item.emplace<identifier>();
    return rule.keep(parse_json_identifier(context, *column));
}

} // namespace

bool parse_group_by_clause(parse_context & context, ast::group_by_list & items)
{
    if (!context.whole_word("GROUP")) return false;
    expect_recorded_keyword(context, "BY", "BY");
    context.record(
        "any of duration, column_name, with_day_start(time-of-day, duration), with_start(AS RANGE, "
        "duration), ...");
    ast::group_by_list read;
    context.expect(parse_separated(
        context, read, [&](ast::group_by_item & item) { return parse_group_by_item(context, item); }));
    items = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
