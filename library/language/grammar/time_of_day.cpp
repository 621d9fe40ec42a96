#include "language/grammar/time_of_day.hpp"

namespace yvo::query::grammar {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

} // namespace

bool parse_fraction(parse_context & context, std::int64_t & nanoseconds)
{
    nanoseconds = 0;
    if (!context.raw_character('.')) return false;
    const char * first_digit = context.pos;
    const char * end = first_digit;
    while (end != context.last && is_digit(*end))
        ++end;
    std::uint64_t value = 0;
    // Too many digits for 64 bits fails at the first digit, too many for a
    // nanosecond count at the end of the run.
    if (end == first_digit || !context.raw_unsigned(value)) context.fail(fraction_uint);
    const auto digits = end - first_digit;
    if (digits > 9) context.fail(fraction_uint);
    std::int64_t scaled = static_cast<std::int64_t>(value);
    for (auto i = digits; i < 9; ++i)
        scaled *= 10;
    nanoseconds = scaled;
    return true;
}

bool parse_clock_time(parse_context & context, std::int64_t & nanoseconds)
{
    backtrack rule{context};
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    if (!context.raw_unsigned(hours, 1, 2) || !context.raw_character(':') ||
        !context.raw_unsigned(minutes, 1, 2))
        return false;
    std::int64_t seconds_part = 0;
    {
        backtrack seconds_rule{context};
        std::uint8_t seconds = 0;
        if (context.raw_character(':') && context.raw_unsigned(seconds, 1, 2)) {
            seconds_rule.keep(true);
            std::int64_t fraction = 0;
            if (context.peek() == '.') parse_fraction(context, fraction);
            seconds_part = seconds * ns_per_second + fraction;
        }
    }
    nanoseconds = (std::int64_t{hours} * 60 + minutes) * 60 * ns_per_second + seconds_part;
    return rule.keep(true);
}

} // namespace yvo::query::grammar
