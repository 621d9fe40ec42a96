#include "language/grammar/sql_timestamp.hpp"

#include "language/grammar/time_of_day.hpp"

#include <chrono>

namespace yvo::query::grammar {

namespace {

// Exactly two digits not above `max`; a value above it gives the digits back.
bool parse_two_digits(parse_context & context, std::uint8_t max, std::uint8_t & value)
{
    const char * start = context.pos;
    if (!context.raw_unsigned(value, 2, 2)) return false;
    if (value <= max) return true;
    context.pos = start;
    return false;
}

// A keyword form: the keyword, blanks, an apostrophe (all soft), then the
// inner rule and the closing apostrophe past the point of no return.
template <typename Inner>
bool parse_keyword_form(parse_context & context, std::string_view keyword, Inner inner, timespec & value)
{
    backtrack rule{context};
    if (!context.raw_no_case(keyword)) return false;
    context.skip();
    if (!context.raw_character('\'')) return false;
    timespec read;
    context.expect(inner(context, read), unnamed_rule);
    static const std::string apostrophe = quoted_description("'");
    context.expect(context.raw_character('\''), apostrophe);
    value = read;
    return rule.keep(true);
}

} // namespace

timespec midnight_of(const time::year_month_day & date) noexcept
{
    return {time::detail::days_from_civil(date) * time::seconds_per_day, 0};
}

namespace {

bool parse_date_fields(parse_context & context, time::year_month_day & date, int min_digits)
{
    backtrack rule{context};
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    if (!context.raw_unsigned(year, 4, 4) || !context.raw_character('-') ||
        !context.raw_unsigned(month, min_digits, 2) || !context.raw_character('-') ||
        !context.raw_unsigned(day, min_digits, 2))
        return false;
    if (day < 1 || day > time::detail::last_day_of_month(year, month)) return false;
    date = {static_cast<std::int16_t>(year), month, day};
    return rule.keep(true);
}

} // namespace

bool parse_year_month_day(parse_context & context, time::year_month_day & date)
{
    return parse_date_fields(context, date, 2);
}

bool parse_loose_year_month_day(parse_context & context, time::year_month_day & date)
{
    return parse_date_fields(context, date, 1);
}

bool parse_hh_mm_ss(parse_context & context, std::int64_t & seconds)
{
    backtrack rule{context};
    std::uint8_t h = 0;
    std::uint8_t m = 0;
    std::uint8_t s = 0;
    if (!parse_two_digits(context, 23, h) || !context.raw_character(':') ||
        !parse_two_digits(context, 59, m) || !context.raw_character(':') || !parse_two_digits(context, 60, s))
        return false;
    seconds = (std::int64_t{h} * 60 + m) * 60 + s;
    return rule.keep(true);
}

bool parse_sql_date(parse_context & context, timespec & value)
{
    time::year_month_day date;
    if (!parse_year_month_day(context, date)) return false;
    value = midnight_of(date);
    return true;
}

bool parse_sql_timestamp(parse_context & context, timespec & value)
{
    backtrack rule{context};
    timespec date;
    std::int64_t seconds = 0;
    if (!parse_sql_date(context, date) || context.at_end() || !is_blank(context.peek())) return false;
    ++context.pos;
    if (!parse_hh_mm_ss(context, seconds)) return false;
    std::int64_t fraction = 0;
    if (context.peek() == '.') parse_fraction(context, fraction);
    date.tv_sec += seconds;
    date += std::chrono::nanoseconds{fraction};
    value = date;
    return rule.keep(true);
}

bool parse_odbc_timespec(parse_context & context, timespec & value)
{
    return parse_keyword_form(context, "d", parse_sql_date, value) ||
           parse_keyword_form(context, "ts", parse_sql_timestamp, value);
}

bool parse_ansi_timespec(parse_context & context, timespec & value)
{
    return parse_keyword_form(context, "date", parse_sql_date, value) ||
           parse_keyword_form(context, "timestamp", parse_sql_timestamp, value);
}

} // namespace yvo::query::grammar
