#include "language/grammar/timespec_literal.hpp"

#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/keyword_table.hpp"
#include "language/grammar/sql_timestamp.hpp"
#include "language/grammar/time_of_day.hpp"
#include "time/named_instants.hpp"

#include <chrono>

namespace yvo::query::grammar {

namespace {

using instant_function = timespec (*)() noexcept;

const keyword_set<instant_function> & named_instants()
{
    static const keyword_set<instant_function> words{
        {"epoch", &time::epoch},
        {"yesterday", &time::day_clock::yesterday},
        {"today", &time::day_clock::today},
        {"tomorrow", &time::day_clock::tomorrow},
        {"now", &time::second_clock::now},
        {"end_of_time", &time::end_of_time},
    };
    return words;
}

// YYYY-M[M]-D[D], checked against the calendar.
bool parse_loose_date(parse_context & context, timespec & value)
{
    time::year_month_day date;
    if (!parse_loose_year_month_day(context, date)) return false;
    value = midnight_of(date);
    return true;
}

bool parse_date_time(parse_context & context, timespec & value)
{
    backtrack rule{context};
    timespec date;
    std::int64_t time_of_day = 0;
    if (!parse_loose_date(context, date) || !context.raw_no_case("T") ||
        !parse_clock_time(context, time_of_day))
        return false;
    context.raw_no_case("Z");
    date += std::chrono::nanoseconds{time_of_day};
    value = date;
    return rule.keep(true);
}

bool parse_year(parse_context & context, timespec & value)
{
    std::uint16_t year = 0;
    if (!context.raw_unsigned(year, 4, 4)) return false;
    value = midnight_of({static_cast<std::int16_t>(year), 1, 1});
    return true;
}

} // namespace

bool parse_time_point(parse_context & context, timespec & value)
{
    if (instant_function instant = nullptr; named_instants().match(context, instant)) {
        context.raw_text("()");
        value = instant();
        return true;
    }
    return parse_date_time(context, value) || parse_loose_date(context, value) || parse_year(context, value);
}

bool parse_timepoints_list(parse_context & context, std::vector<timespec> & points)
{
    backtrack rule{context};
    if (!context.character('(')) return false;
    std::vector<timespec> read;
    do {
        timespec point;
        if (!parse_generalized_timespec(context, point)) return false;
        read.push_back(point);
    } while (context.character(','));
    // The failed "," left the position after blanks, where ")" is read.
    if (!context.raw_character(')')) return false;
    points = std::move(read);
    return rule.keep(true);
}

} // namespace yvo::query::grammar
