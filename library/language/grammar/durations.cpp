#include "language/grammar/durations.hpp"

#include "language/grammar/time_keywords.hpp"

#include <limits>

namespace yvo::query::grammar {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

[[noreturn]] void overflow(parse_context & context, std::string_view what = duration_in_range)
{
    context.record(what);
    context.fail(what);
}

std::int64_t checked_add(parse_context & context, std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) overflow(context);
    return sum;
}

std::int64_t checked_multiply(parse_context & context, std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) overflow(context);
    return product;
}

bool parse_count(parse_context & context, std::int64_t & count, bool is_signed)
{
    if (is_signed) return context.raw_signed(count);
    std::uint64_t magnitude = 0;
    const char * start = context.pos;
    if (!context.raw_unsigned(magnitude)) return false;
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        context.pos = start;
        return false;
    }
    count = static_cast<std::int64_t>(magnitude);
    return true;
}

std::int64_t multiplier(const timespec & unit) noexcept
{
    return unit.tv_sec * ns_per_second + unit.tv_nsec;
}

// count unit, where the unit is a whole time word; the product in
// nanoseconds, exact (it may exceed 64 bits: a calendar duration keeps it as
// seconds and nanoseconds).
bool parse_time_term(parse_context & context, __int128 & nanoseconds, bool is_signed)
{
    backtrack rule{context};
    std::int64_t count = 0;
    timespec unit;
    if (!parse_count(context, count, is_signed) ||
        !predefined_time_duration().match_whole_word(context, unit))
        return false;
    nanoseconds = static_cast<__int128>(count) * multiplier(unit);
    return rule.keep(true);
}

// A term's value where it must fit in 64 bits.
std::int64_t narrow_term(parse_context & context, __int128 value)
{
    if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max())
        overflow(context);
    return static_cast<std::int64_t>(value);
}

bool parse_date_term(parse_context & context, time::duration & value, bool is_signed)
{
    backtrack rule{context};
    std::int64_t count = 0;
    date_unit unit{};
    if (!parse_count(context, count, is_signed) ||
        !predefined_date_duration().match_whole_word(context, unit))
        return false;
    const std::int64_t days_or_units = unit == date_unit::weeks ? checked_multiply(context, count, 7) : count;
    if (days_or_units < std::numeric_limits<std::int32_t>::min() ||
        days_or_units > std::numeric_limits<std::int32_t>::max())
        overflow(context, date_term_in_range);
    value = apply_date_unit(count, unit);
    return rule.keep(true);
}

// Blanks then a term; nothing is consumed unless the term follows.
template <typename Term> bool parse_next_term(parse_context & context, Term term)
{
    backtrack step{context};
    if (context.at_end() || !is_blank(context.peek())) return false;
    context.skip();
    return step.keep(term());
}

bool parse_date_terms(parse_context & context, time::duration & value, bool is_signed)
{
    time::duration sum;
    time::duration term;
    auto read = [&] { return parse_date_term(context, term, is_signed); };
    if (!read()) return false;
    do {
        sum.years = checked_add(context, sum.years, term.years);
        sum.months = checked_add(context, sum.months, term.months);
        sum.days = checked_add(context, sum.days, term.days);
    } while (parse_next_term(context, read));
    value = sum;
    return true;
}

bool parse_time_terms(parse_context & context, time::duration & value, bool is_signed)
{
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    __int128 term = 0;
    auto read = [&] { return parse_time_term(context, term, is_signed); };
    if (!read()) return false;
    do {
        seconds = checked_add(context, seconds, narrow_term(context, term / ns_per_second));
        nanoseconds += static_cast<std::int64_t>(term % ns_per_second);
        // Keep the nanoseconds in [0, 1e9) as each term is added.
        if (nanoseconds < 0) {
            nanoseconds += ns_per_second;
            seconds = checked_add(context, seconds, -1);
        } else if (nanoseconds >= ns_per_second) {
            nanoseconds -= ns_per_second;
            seconds = checked_add(context, seconds, 1);
        }
    } while (parse_next_term(context, read));
    value.seconds = seconds;
    value.nanoseconds = nanoseconds;
    return true;
}

bool parse_calendar_duration(parse_context & context, time::duration & value, bool is_signed)
{
    time::duration read;
    if (parse_date_terms(context, read, is_signed)) {
        time::duration times;
        if (parse_next_term(context, [&] { return parse_time_terms(context, times, is_signed); })) {
            read.seconds = times.seconds;
            read.nanoseconds = times.nanoseconds;
        }
        value = read;
        return true;
    }
    if (!parse_time_terms(context, read, is_signed)) return false;
    value = read;
    return true;
}

} // namespace

bool parse_time_duration(parse_context & context, std::int64_t & nanoseconds)
{
    std::int64_t sum = 0;
    __int128 term = 0;
    auto read = [&] { return parse_time_term(context, term, true); };
    if (!read()) return false;
    do {
        sum = checked_add(context, sum, narrow_term(context, term));
    } while (parse_next_term(context, read));
    nanoseconds = sum;
    return true;
}

bool parse_datetime_duration(parse_context & context, time::duration & value)
{
    return parse_calendar_duration(context, value, true);
}

bool parse_unsigned_datetime_duration(parse_context & context, time::duration & value)
{
    return parse_calendar_duration(context, value, false);
}

bool negate(time::duration & value) noexcept
{
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t field : {value.years, value.months, value.days, value.seconds, value.nanoseconds})
        if (field == smallest) return false;
    value = {-value.years, -value.months, -value.days, -value.seconds, -value.nanoseconds};
    return true;
}

} // namespace yvo::query::grammar
