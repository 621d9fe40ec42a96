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

conditional_expression stamp() { return identifier{"$timestamp"}; }
conditional_expression at(ts t) { return t; }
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

time::interval_list list(std::initializer_list<time::interval> items) { return time::interval_list(items); }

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
    EXPECT_EQ(ranges_for(whole_day, cmp<and_>(cmp<greater_equal>(stamp(), at(six)), cmp<less>(stamp(), at(noon))), &where),
              list({{six, noon}}));
    EXPECT_EQ(where, cmp<and_>(conditional_expression{true}, conditional_expression{true}));

    // T + 1 ns carries into the seconds.
    const ts last_ns{jan_1_2024 + 3600, 999'999'999};
    EXPECT_EQ(ranges_for(whole_day, cmp<equal>(stamp(), at(last_ns))), list({{last_ns, ts{jan_1_2024 + 3601, 0}}}));
    EXPECT_EQ(ranges_for(whole_day, cmp<greater>(stamp(), at(last_ns))),
              list({{ts{jan_1_2024 + 3601, 0}, ts{jan_1_2024 + day, 0}}}));
    EXPECT_TRUE(ranges_for(whole_day, cmp<and_>(cmp<equal>(stamp(), at(six)), cmp<equal>(stamp(), at(noon)))).empty());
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

TEST(set_ranges, having_never_narrows_and_the_other_conditions_do)
{
    const auto whole_day = range(midnight, ts{jan_1_2024 + day, 0});
    prerequest prepared;
    prepared.prewhere = cmp<greater_equal>(stamp(), at(six));
    prepared.post_join_where = cmp<less>(stamp(), at(noon));
    prepared.having = cmp<less>(stamp(), at(ts{jan_1_2024 + 7 * 3600, 0}));
    const auto having = prepared.having;
    ASSERT_EQ((set_ranges{whole_day, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(prepared.ranges, list({{six, noon}}));
    EXPECT_EQ(prepared.having, having);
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

} // namespace YVO_FILE_ID
