#include "query_results/fill/table_ranges.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// Named after the file, so that its helpers and using-directives stay its
// own when several test files are compiled as one unit.
namespace table_ranges_test {

namespace YVO_FILE_ID {

using yvo::time::interval;

interval range_of_seconds(std::int64_t begin, std::int64_t end)
{
    return {{begin, 0}, {end, 0}};
}

struct estimate
{
    interval range;
    std::uint64_t rows = 0;
};

std::vector<interval> ranges_for(std::string_view table, std::vector<interval> queried, bool has_tables,
                                 const std::map<std::string, estimate> & estimated)
{
    const auto got =
        yvo::query::get_table_ranges(table, queried, has_tables, estimated,
                                     [](const estimate & e) -> const interval & { return e.range; });
    return {got.begin(), got.end()};
}

const interval all_time = yvo::query::all_time_range;
const interval nothing{};

TEST(table_ranges, the_queried_ranges_come_first)
{
    const std::map<std::string, estimate> estimated{{"t", {range_of_seconds(5, 9)}}};
    const std::vector<interval> one{range_of_seconds(1'609'459'200, 1'640'995'200)};
    EXPECT_EQ(ranges_for("t", one, true, estimated), one);
    const std::vector<interval> three{range_of_seconds(1, 2), range_of_seconds(5, 6), range_of_seconds(3, 4)};
    EXPECT_EQ(ranges_for("t", three, true, estimated), three);
    EXPECT_TRUE(ranges_for("t", {}, true, estimated).empty());
    EXPECT_EQ(ranges_for("other", three, false, {}), three);
}

TEST(table_ranges, an_unrestricted_statement_gets_the_estimated_span)
{
    const std::map<std::string, estimate> estimated{{"t", {range_of_seconds(5, 9)}},
                                                    {"$multitables", {range_of_seconds(1, 2)}}};
    EXPECT_EQ(ranges_for("t", {all_time}, true, estimated), std::vector{range_of_seconds(5, 9)});
    // Written out as the all-time range, a range is no restriction.
    EXPECT_EQ(ranges_for("t", {{{0, 0}, {95'617'584'000, 0}}}, true, estimated),
              std::vector{range_of_seconds(5, 9)});
    EXPECT_EQ(ranges_for("missing", {all_time}, true, estimated), std::vector{nothing});
    EXPECT_EQ(ranges_for("T", {all_time}, true, estimated), std::vector{nothing});
    EXPECT_EQ(ranges_for("multitables", {all_time}, true, estimated), std::vector{nothing});
    // A table named like the merged result gets its own range.
    EXPECT_EQ(ranges_for("$multitables", {all_time}, true, estimated), std::vector{range_of_seconds(1, 2)});
    // Without a table list, nothing.
    EXPECT_EQ(ranges_for("t", {all_time}, false, estimated), std::vector{nothing});
    EXPECT_EQ(ranges_for("$multitables", {all_time}, false, estimated), std::vector{nothing});
}

TEST(table_ranges, the_merged_result_covers_every_table)
{
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const std::unordered_map<std::string, interval> estimated{{"a", range_of_seconds(10, 50)},
                                                              {"b", range_of_seconds(30, 90)},
                                                              {"zero", nothing},
                                                              {"null", {{min, min}, {min, min}}}};
    const auto got = yvo::query::get_table_ranges(yvo::query::reserved::table::multitables.name,
                                                  std::vector{all_time}, true, estimated,
                                                  [](const interval & r) -> const interval & { return r; });
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0], range_of_seconds(10, 90));

    const std::map<std::string, estimate> none_counts{{"zero", {nothing}}};
    EXPECT_EQ(ranges_for("$multitables", {all_time}, true, none_counts), std::vector{nothing});
}

} // namespace YVO_FILE_ID

} // namespace table_ranges_test
