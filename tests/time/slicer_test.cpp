#include "civil_time.hpp"

#include "time/slicer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::time;

TEST(allowed_sets, ranges_wrap_within_their_field)
{
    using detail::make_allowed_set;
    EXPECT_EQ(make_allowed_set(std::vector<month_range>{{11, 2}}), (detail::allowed_set{1, 2, 11, 12}));
    EXPECT_EQ(make_allowed_set(std::vector<month_range>{{4, 4}, {3, 5}}), (detail::allowed_set{3, 4, 5}));
    EXPECT_EQ(make_allowed_set(std::vector<weekday_range>{{5, 1}}), (detail::allowed_set{0, 1, 5, 6}));
    EXPECT_EQ(make_allowed_set(std::vector<weekday_range>{{0, 6}}).size(), 7u);
    EXPECT_EQ(make_allowed_set(std::vector<day_range>{{30, 31}, {1, 2}}),
              (detail::allowed_set{1, 2, 30, 31}));
    EXPECT_THROW(make_allowed_set(std::vector<day_range>{{0, 2}}), std::invalid_argument);
}

TEST(reframe, intersects_or_collapses_at_the_earlier_end)
{
    const interval a{{10, 0}, {20, 0}};
    EXPECT_EQ(reframe(a, {{15, 0}, {30, 0}}), (interval{{15, 0}, {20, 0}}));
    EXPECT_EQ(reframe(a, {{25, 0}, {30, 0}}), (interval{{20, 0}, {20, 0}}));
    EXPECT_EQ(reframe(a, {{0, 0}, {5, 0}}), (interval{{5, 0}, {5, 0}}));
}

TEST(slicer, keeps_only_the_first_run_within_the_interval)
{
    const slicer s({{1, 12}}, {{1, 5}}, {}, {});
    const interval i{utc(2024, 1, 3, 12), utc(2024, 1, 10, 12)}; // Wednesday noon to Wednesday noon
    EXPECT_EQ(s(i), (interval_list{{utc(2024, 1, 3, 12), utc(2024, 1, 6)},
                                   {utc(2024, 1, 8), utc(2024, 1, 10, 12)}}));
}

TEST(slicer, before_the_epoch)
{
    const slicer s({{12, 12}}, {{0, 6}}, {}, {});
    EXPECT_EQ(s({utc(1969, 11, 15), utc(1970, 1, 15)}), (interval_list{{utc(1969, 12, 1), utc(1970, 1, 1)}}));
}

// The day numbers of whole days that the pieces cover.
std::vector<std::int64_t> days_covered(const interval_list & pieces)
{
    std::vector<std::int64_t> out;
    for (const interval & piece : pieces) {
        for (std::int64_t t = piece.begin.tv_sec; t < piece.end.tv_sec; t += seconds_per_day)
            out.push_back(t / seconds_per_day);
    }
    return out;
}

bool compares(relationship r, std::int64_t value, std::int64_t with)
{
    switch (r) {
    case relationship::equal:
        return value == with;
    case relationship::not_equal:
        return value != with;
    case relationship::less:
        return value < with;
    case relationship::less_equal:
        return value <= with;
    case relationship::greater:
        return value > with;
    case relationship::greater_equal:
        return value >= with;
    default:
        return false;
    }
}

// Every filter of the clause keeps a day only where the others keep it too,
// in whichever pairing: the pieces are the days of 2024 that pass each
// filter, tested one day at a time.
TEST(slicer, a_datepart_comparison_narrows_the_month_and_weekday_filters)
{
    const struct
    {
        std::vector<month_range> months;
        std::vector<weekday_range> weekdays;
        datepart_spec datepart;
    } cases[] = {
        {{{1, 12}}, {{1, 1}}, {datepart::day, relationship::greater, 1}},
        {{{1, 12}}, {{2, 2}}, {datepart::weekday, relationship::equal, 3}},
        {{{1, 12}}, {{1, 5}}, {datepart::weekday, relationship::not_equal, 3}},
        {{{1, 12}}, {{6, 0}}, {datepart::weekday, relationship::less_equal, 0}},
        {{{2, 2}}, {{0, 6}}, {datepart::month, relationship::equal, 1}},
        {{{11, 2}}, {{0, 6}}, {datepart::month, relationship::greater_equal, 2}},
        {{{1, 12}}, {{1, 1}}, {datepart::month, relationship::equal, 1}},
        {{{1, 12}}, {{1, 1}}, {datepart::year, relationship::equal, 2024}},
        {{{1, 12}}, {{1, 1}}, {datepart::year, relationship::not_equal, 2023}},
        {{{5, 5}}, {{0, 6}}, {datepart::year, relationship::less, 2025}},
        {{{3, 4}}, {{0, 6}}, {datepart::day, relationship::equal, 31}},
        {{{6, 6}}, {{0, 6}}, {datepart::weekday, relationship::equal, 7}},
        {{{1, 1}}, {{6, 0}}, {datepart::day, relationship::less_equal, 10}},
        {{{7, 9}}, {{3, 4}}, {datepart::month, relationship::not_equal, 8}},
    };
    const interval year{utc(2024, 1, 1), utc(2025, 1, 1)};
    for (const auto & c : cases) {
        const auto months = detail::make_allowed_set(c.months);
        const auto weekdays = detail::make_allowed_set(c.weekdays);
        std::vector<std::int64_t> want;
        for (std::int64_t day = year.begin.tv_sec / seconds_per_day; day < year.end.tv_sec / seconds_per_day;
             ++day) {
            const year_month_day d = detail::civil_from_days(day);
            const weekday wd = detail::weekday_of_day(day);
            std::int64_t part = 0;
            switch (c.datepart.part) {
            case datepart::year:
                part = d.year;
                break;
            case datepart::month:
                part = d.month;
                break;
            case datepart::day:
                part = d.day;
                break;
            default:
                part = wd == 0 ? 7 : wd;
                break;
            }
            const std::int64_t with =
                c.datepart.part == datepart::weekday && c.datepart.value == 0 ? 7 : c.datepart.value;
            if (months.contains(d.month) && weekdays.contains(wd) &&
                compares(c.datepart.relationship, part, with))
                want.push_back(day);
        }
        const slicer s(c.months, c.weekdays, {}, c.datepart);
        EXPECT_EQ(days_covered(s(year)), want)
            << "part " << int(c.datepart.part) << ", relationship " << int(c.datepart.relationship)
            << ", value " << c.datepart.value;
    }

    // With a window of the day too: the Mondays of January after the 7th.
    const std::int64_t hour = 3'600'000'000'000;
    const slicer s({{1, 1}}, {{1, 1}}, {{9 * hour, 10 * hour}}, {datepart::day, relationship::greater, 7});
    EXPECT_EQ(s(year), (interval_list{{utc(2024, 1, 8, 9), utc(2024, 1, 8, 10)},
                                      {utc(2024, 1, 15, 9), utc(2024, 1, 15, 10)},
                                      {utc(2024, 1, 22, 9), utc(2024, 1, 22, 10)},
                                      {utc(2024, 1, 29, 9), utc(2024, 1, 29, 10)}}));
}

} // namespace YVO_FILE_ID
