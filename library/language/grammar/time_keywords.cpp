#include "language/grammar/time_keywords.hpp"

namespace yvo::query {

const keyword_set<std::uint8_t> & predefined_month()
{
    static const keyword_set<std::uint8_t> words{
        {"january", 1}, {"jan", 1},       {"february", 2}, {"feb", 2},       {"march", 3}, {"mar", 3},
        {"april", 4},   {"apr", 4},       {"may", 5},      {"june", 6},      {"jun", 6},   {"july", 7},
        {"jul", 7},     {"august", 8},    {"aug", 8},      {"september", 9}, {"sep", 9},   {"october", 10},
        {"oct", 10},    {"november", 11}, {"nov", 11},     {"december", 12}, {"dec", 12},
    };
    return words;
}

const keyword_set<std::uint8_t> & predefined_weekday()
{
    static const keyword_set<std::uint8_t> words{
        {"monday", 1},   {"mon", 1},      {"tuesday", 2}, {"tue", 2},    {"wednesday", 3},
        {"wed", 3},      {"thursday", 4}, {"thu", 4},     {"friday", 5}, {"fri", 5},
        {"saturday", 6}, {"sat", 6},      {"sunday", 0},  {"sun", 0},
    };
    return words;
}

const keyword_set<date_unit> & predefined_date_duration()
{
    static const keyword_set<date_unit> words{
        {"years", date_unit::years},   {"year", date_unit::years},   {"y", date_unit::years},
        {"months", date_unit::months}, {"month", date_unit::months}, {"mon", date_unit::months},
        {"weeks", date_unit::weeks},   {"week", date_unit::weeks},   {"w", date_unit::weeks},
        {"days", date_unit::days},     {"day", date_unit::days},     {"d", date_unit::days},
    };
    return words;
}

const keyword_set<timespec> & predefined_time_duration()
{
    static const keyword_set<timespec> words{
        {"h", {3600, 0}},       {"hour", {3600, 0}},
        {"min", {60, 0}},       {"minute", {60, 0}},
        {"s", {1, 0}},          {"second", {1, 0}},
        {"ms", {0, 1'000'000}}, {"millisecond", {0, 1'000'000}},
        {"us", {0, 1'000}},     {"microsecond", {0, 1'000}},
        {"ns", {0, 1}},         {"nanosecond", {0, 1}},
    };
    return words;
}

const keyword_set<time::relationship> & predefined_datepart_relationship()
{
    using time::relationship;
    static const keyword_set<relationship> words{
        {"=", relationship::equal},   {"!=", relationship::not_equal},
        {"<", relationship::less},    {"<=", relationship::less_equal},
        {">", relationship::greater}, {">=", relationship::greater_equal},
    };
    return words;
}

time::duration apply_date_unit(std::int64_t count, date_unit unit) noexcept
{
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
    time::duration d;
    switch (unit) {
    case date_unit::years:
        d.years = low;
        break;
    case date_unit::months:
        d.months = low;
        break;
    case date_unit::weeks:
        d.days = static_cast<std::int32_t>(static_cast<std::uint32_t>(low) * 7u);
        break;
    case date_unit::days:
        d.days = low;
        break;
    }
    return d;
}

time::interval make_time_interval(const timespec & a, const timespec & b) noexcept
{
    return b < a ? time::interval{b, a} : time::interval{a, b};
}

ns_interval make_time_ns_interval(std::int64_t a, std::int64_t b) noexcept
{
    return b < a ? ns_interval{b, a} : ns_interval{a, b};
}

time::interval_list make_time_interval_list(const timespec & a, const timespec & b)
{
    time::interval_list list;
    list.reserve(1);
    list.push_back(make_time_interval(a, b));
    return list;
}

} // namespace yvo::query
