#include "soak/writes/durations.hpp"

#include <fmt/format.h>

#include <map>

namespace yvo::soak::writes {

namespace {

constexpr std::int64_t second_ns = 1'000'000'000;
constexpr std::int64_t month_seconds = 2'629'746;

// The nanoseconds of each unit word.
const std::map<std::string, __int128> & unit_lengths()
{
    static const std::map<std::string, __int128> lengths = [] {
        std::map<std::string, __int128> out;
        const auto words = [&](std::initializer_list<const char *> names, __int128 length) {
            for (const char * name : names)
                out.emplace(name, length);
        };
        words({"y", "year", "years"}, __int128{12} * month_seconds * second_ns);
        words({"mon", "month", "months"}, __int128{month_seconds} * second_ns);
        words({"w", "week", "weeks"}, __int128{7} * 86'400 * second_ns);
        words({"d", "day", "days"}, __int128{86'400} * second_ns);
        words({"h", "hour"}, __int128{3'600} * second_ns);
        words({"min", "minute"}, __int128{60} * second_ns);
        words({"s", "second"}, __int128{second_ns});
        words({"ms", "millisecond"}, 1'000'000);
        words({"us", "microsecond"}, 1'000);
        words({"ns", "nanosecond"}, 1);
        return out;
    }();
    return lengths;
}

} // namespace

std::string duration_text(const std::vector<duration_term> & terms)
{
    std::string text;
    for (const auto & term : terms)
        text += fmt::format("{}{}{}", text.empty() ? "" : " ", term.count, term.unit);
    return text;
}

__int128 duration_nanoseconds(const std::vector<duration_term> & terms)
{
    __int128 total = 0;
    for (const auto & term : terms)
        total += term.count * unit_lengths().at(term.unit);
    return total;
}

std::optional<std::int64_t> whole_ttl_seconds(const std::vector<duration_term> & terms)
{
    const __int128 ns = duration_nanoseconds(terms);
    if (ns < 0 || ns % second_ns != 0) return std::nullopt;
    return static_cast<std::int64_t>(ns / second_ns);
}

bool is_date_unit(const std::string & unit)
{
    return unit_lengths().at(unit) >= __int128{86'400} * second_ns;
}

std::optional<duration_term> exact_term(__int128 nanoseconds, const std::string & unit)
{
    const __int128 length = unit_lengths().at(unit);
    if (nanoseconds % length != 0) return std::nullopt;
    return duration_term{static_cast<std::int64_t>(nanoseconds / length), unit};
}

const std::vector<std::string> & duration_units()
{
    static const std::vector<std::string> units = {
        "y",     "year",   "years", "mon",         "month", "months",      "w",   "week",
        "weeks", "d",      "day",   "days",        "h",     "hour",        "min", "minute",
        "s",     "second", "ms",    "millisecond", "us",    "microsecond", "ns",  "nanosecond"};
    return units;
}

} // namespace yvo::soak::writes
