#include "query/prepare/set_ranges.hpp"

#include "query/prepare/locate_timezones.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

using ts = yvo::timespec;
constexpr std::int64_t day = 86400;
constexpr std::int64_t jan_1_2024 = 1704067200;
const ts midnight{jan_1_2024, 0};
const ts six{jan_1_2024 + 6 * 3600, 0};
const ts noon{jan_1_2024 + 12 * 3600, 0};

conditional_expression stamp()
{
    return identifier{"$timestamp"};
}
conditional_expression at(ts t)
{
    return t;
}
template <typename Tag> conditional_expression cmp(conditional_expression l, conditional_expression r)
{
    return make_condition(Tag{}, std::move(l), std::move(r));
}

time_ranges_spec range(ts begin, ts end)
{
    time_ranges_spec clause;
    clause.ranges.push_back({begin, end});
    return clause;
}

time::interval_list ranges_for(const time_ranges_spec & clause, conditional_expression where,
                               conditional_expression * rewritten = nullptr)
{
    prerequest prepared;
    prepared.where = std::move(where);
    EXPECT_EQ((set_ranges{clause, prepared}.execute()), yvo_e_ok);
    if (rewritten != nullptr) *rewritten = prepared.where;
    return prepared.ranges;
}

time::interval_list list(std::initializer_list<time::interval> items)
{
    return time::interval_list(items);
}

TEST(set_ranges, the_range_clause_merged)
{
    time_ranges_spec clause;
    clause.ranges = list({{six, noon}, {midnight, six}, {ts{jan_1_2024 + day, 0}, ts{jan_1_2024 + day, 0}}});
    EXPECT_EQ(transform_time_ranges_spec(clause), list({{midnight, noon}}));
    clause.ranges = list({{midnight, noon}, {six, ts{jan_1_2024 + day, 0}}});
    EXPECT_EQ(transform_time_ranges_spec(clause), list({{midnight, ts{jan_1_2024 + day, 0}}}));
}

TEST(set_ranges, timestamp_comparisons_narrow_and_become_true)
{
    const auto whole_day = range(midnight, ts{jan_1_2024 + day, 0});
    conditional_expression where;
    EXPECT_EQ(ranges_for(whole_day,
                         cmp<and_>(cmp<greater_equal>(stamp(), at(six)), cmp<less>(stamp(), at(noon))),
                         &where),
              list({{six, noon}}));
    EXPECT_EQ(where, cmp<and_>(conditional_expression{true}, conditional_expression{true}));

    // T + 1 ns carries into the seconds.
    const ts last_ns{jan_1_2024 + 3600, 999'999'999};
    EXPECT_EQ(ranges_for(whole_day, cmp<equal>(stamp(), at(last_ns))),
              list({{last_ns, ts{jan_1_2024 + 3601, 0}}}));
    EXPECT_EQ(ranges_for(whole_day, cmp<greater>(stamp(), at(last_ns))),
              list({{ts{jan_1_2024 + 3601, 0}, ts{jan_1_2024 + day, 0}}}));
    EXPECT_TRUE(ranges_for(whole_day, cmp<and_>(cmp<equal>(stamp(), at(six)), cmp<equal>(stamp(), at(noon))))
                    .empty());
    EXPECT_EQ(ranges_for(whole_day, cmp<greater>(at(noon), stamp())), list({{midnight, noon}}));
    EXPECT_EQ(ranges_for(range(ts{-100, 0}, noon), cmp<less>(stamp(), at(six))), list({{ts{0, 0}, six}}));
    EXPECT_TRUE(ranges_for(whole_day, cmp<greater>(stamp(), at(ts{96'000'000'000, 0}))).empty());
}

TEST(set_ranges, comparisons_out_of_reach_change_nothing)
{
    const auto whole_day = range(midnight, ts{jan_1_2024 + day, 0});
    const std::vector<conditional_expression> untouched = {
        cmp<or_>(cmp<greater>(stamp(), at(six)), cmp<equal>(identifier{"x"}, std::int64_t{1})),
        make_condition(not_{}, cmp<less>(stamp(), at(six))),
        cmp<not_equal>(stamp(), at(six)),
        cmp<greater>(conditional_expression{identifier{"t", "$timestamp"}}, at(six)),
        cmp<equal>(at(six), at(six)),
    };
    for (const auto & condition : untouched) {
        conditional_expression where;
        EXPECT_EQ(ranges_for(whole_day, condition, &where), whole_day.ranges) << condition.print();
        EXPECT_EQ(where, condition);
    }
}

// The WHERE after an ASOF join filters the joined rows: the ranges are every
// table's, and the joined table's row before the first kept time is still
// the value that time takes.
TEST(set_ranges, having_and_the_joined_where_never_narrow_and_the_other_conditions_do)
{
    const auto whole_day = range(midnight, ts{jan_1_2024 + day, 0});
    prerequest prepared;
    prepared.prewhere = cmp<greater_equal>(stamp(), at(six));
    prepared.where = cmp<less>(stamp(), at(noon));
    prepared.post_join_where = cmp<greater>(stamp(), at(ts{jan_1_2024 + 8 * 3600, 0}));
    prepared.having = cmp<less>(stamp(), at(ts{jan_1_2024 + 7 * 3600, 0}));
    const auto having = prepared.having;
    const auto joined = prepared.post_join_where;
    ASSERT_EQ((set_ranges{whole_day, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(prepared.ranges, list({{six, noon}}));
    EXPECT_EQ(prepared.having, having);
    EXPECT_EQ(prepared.post_join_where, joined);
}

TEST(set_ranges, zoned_timestamps_compare_local_time)
{
    struct zone_case
    {
        const char * zone;
        ts literal;
        ts begin;
    };
    const std::vector<zone_case> cases = {
        {"+02", six, ts{six.tv_sec - 2 * 3600, 0}},
        {"-05", six, ts{six.tv_sec + 5 * 3600, 0}},
        {"+02", ts{3600, 0}, ts{0, 0}},
    };
    for (const auto & c : cases) {
        const conditional_expression none{true};
        const auto where = cmp<greater_equal>(make_condition(at_time_zone{c.zone}, stamp()), at(c.literal));
        prerequest prepared;
        ASSERT_EQ((locate_timezones{none, where, none, prepared}.execute()), yvo_e_ok);
        ASSERT_EQ((set_ranges{range(ts{0, 0}, ts{jan_1_2024 + day, 0}), prepared}.execute()), yvo_e_ok);
        ASSERT_EQ(prepared.ranges.size(), 1u);
        EXPECT_EQ(prepared.ranges.front().begin, c.begin) << c.zone;
        EXPECT_EQ(prepared.where, conditional_expression{true});
    }
}

// Local times where the offset changes: Paris reads 02:30 twice on
// 2024-10-27 (00:30Z and 01:30Z), New York never reads 02:00 to 03:00 on
// 2024-03-10 (07:00Z is 03:00 EDT).
TEST(set_ranges, zoned_timestamps_across_changes_of_offset)
{
    const ts paris_first{1729989000, 0};     // 2024-10-27T00:30:00Z
    const ts paris_second{1729992600, 0};    // 2024-10-27T01:30:00Z
    const ts paris_change{1729990800, 0};    // 2024-10-27T01:00:00Z
    const ts paris_local{1729996200, 0};     // 02:30:00 local
    const ts new_york_change{1710054000, 0}; // 2024-03-10T07:00:00Z
    const ts one_am{1710032400, 0};          // 01:00 local
    const ts four_am{1710043200, 0};         // 04:00 local
    const ts skipped{1710037800, 0};         // 02:30 local, skipped
    const auto after = [](ts t) {
        t.tv_nsec += 1;
        return t;
    };
    const auto hours = [](ts t, std::int64_t n) { return ts{t.tv_sec + n * 3600, t.tv_nsec}; };
    const auto zoned = [](const char * zone) { return make_condition(at_time_zone{zone}, stamp()); };
    const auto whole_year = range(ts{jan_1_2024, 0}, ts{jan_1_2024 + 366 * day, 0});

    struct zone_case
    {
        conditional_expression where;
        time::interval_list ranges;
    };
    const std::vector<zone_case> cases = {
        // Both instants of the repeated hour.
        {cmp<equal>(zoned("Europe/Paris"), at(paris_local)),
         list({{paris_first, after(paris_first)}, {paris_second, after(paris_second)}})},
        {cmp<equal>(at(paris_local), zoned("Europe/Paris")),
         list({{paris_first, after(paris_first)}, {paris_second, after(paris_second)}})},
        {cmp<less>(zoned("Europe/Paris"), at(paris_local)),
         list({{whole_year.ranges[0].begin, paris_first}, {paris_change, paris_second}})},
        {cmp<greater_equal>(zoned("Europe/Paris"), at(paris_local)),
         list({{paris_first, paris_change}, {paris_second, whole_year.ranges[0].end}})},
        {cmp<greater>(zoned("Europe/Paris"), at(paris_local)),
         list({{after(paris_first), paris_change}, {after(paris_second), whole_year.ranges[0].end}})},
        {cmp<less_equal>(zoned("Europe/Paris"), at(paris_local)),
         list({{whole_year.ranges[0].begin, after(paris_first)}, {paris_change, after(paris_second)}})},
        // None of the skipped hour; a window across it is two real hours.
        {cmp<equal>(zoned("America/New_York"), at(skipped)), list({})},
        {cmp<and_>(cmp<greater_equal>(zoned("America/New_York"), at(one_am)),
                   cmp<less>(zoned("America/New_York"), at(four_am))),
         list({{hours(new_york_change, -1), hours(new_york_change, 1)}})},
        {cmp<and_>(cmp<greater_equal>(zoned("America/New_York"), at(skipped)),
                   cmp<less_equal>(zoned("America/New_York"), at(hours(skipped, 1)))),
         list({{new_york_change, after(ts{new_york_change.tv_sec + 1800, 0})}})},
    };
    for (const auto & c : cases) {
        const conditional_expression none{true};
        prerequest prepared;
        ASSERT_EQ((locate_timezones{none, c.where, none, prepared}.execute()), yvo_e_ok);
        ASSERT_EQ((set_ranges{whole_year, prepared}.execute()), yvo_e_ok);
        EXPECT_EQ(prepared.ranges, c.ranges) << c.where.print();
        EXPECT_FALSE(prepared.where.print().contains("AT TIME ZONE")) << c.where.print();
    }
}

// After the last change the zone file lists (2037), the zone's yearly rule:
// 2038-07-01T12:00 in New York is 16:00Z, in summer time.
TEST(set_ranges, zoned_timestamps_after_the_listed_years)
{
    const ts noon_2038{2161598400, 0}; // 2038-07-01T12:00:00
    prerequest prepared;
    const conditional_expression none{true};
    const auto where = cmp<equal>(make_condition(at_time_zone{"America/New_York"}, stamp()), at(noon_2038));
    ASSERT_EQ((locate_timezones{none, where, none, prepared}.execute()), yvo_e_ok);
    ASSERT_EQ((set_ranges{range(ts{0, 0}, ts{95617584000, 0}), prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(prepared.ranges,
              list({{ts{noon_2038.tv_sec + 4 * 3600, 0}, ts{noon_2038.tv_sec + 4 * 3600, 1}}}));
}

} // namespace YVO_FILE_ID
