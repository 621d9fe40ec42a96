#include "query/prepare/check_bucket_grid.hpp"

#include "query/support/prepared_select.hpp"
#include "query_results/fill/table_ranges.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::int64_t year_2200 = 7'258'118'400;
constexpr const char * too_many = "filling empty buckets would lay out more than 100000000 buckets";

struct grid_case
{
    const char * what;
    yvo_error_t code = yvo_e_ok;
    // The statement's ranges; none: it names none, and the tables' estimated
    // spans count.
    time::interval_list ranges;
    time::duration step;
    bool second_table = false;
    bool group_by_table = false;
    bool by_columns = false;
    evaluation_type having = evaluation_type::always_true;
    evaluation_type where = evaluation_type::always_true;
};

yvo_error_t run(const grid_case & c, prerequest & prepared)
{
    test_support::add_table(prepared, "t", {{"x", kernel::column_type::double_}});
    // t spans 1000 s from 1970, u 1000 s from 2199: apart, each grid is
    // small; their common span is not.
    prepared.table_extents["t"].interval = {{0, 0}, {1000, 0}};
    if (c.second_table) {
        test_support::add_table(prepared, "u", {{"x", kernel::column_type::double_}});
        prepared.table_extents["u"].interval = {{year_2200 - 86'400, 0}, {year_2200 - 86'400 + 1000, 0}};
    }
    prepared.ranges = c.ranges.empty() ? time::interval_list{all_time_range} : c.ranges;
    // A fill lays out the buckets of the clause, whatever the conditions narrowed.
    prepared.clause_ranges = prepared.ranges;
    prepared.group_duration = c.step;
    prepared.group_by_table = c.group_by_table;
    if (c.by_columns) prepared.group_columns["t"].emplace(0, "x");
    prepared.having_evaluation = c.having;
    prepared.where_evaluation = c.where;
    prepared.prewhere_evaluation = evaluation_type::always_true;
    return check_bucket_grid{prepared}.execute();
}

TEST(check_bucket_grid, counts_the_buckets_each_fill_would_lay_out)
{
    const time::interval_list huge{{{0, 0}, {year_2200, 0}}};
    const time::duration second{0, 0, 0, 1, 0};
    const time::duration nanosecond{0, 0, 0, 0, 1};
    const std::vector<grid_case> cases{
        {"1 s from 1970 to 2200", yvo_e_query_too_complex, huge, second},
        {"1 h from 1970 to 2200", yvo_e_ok, huge, {0, 0, 0, 3600, 0}},
        {"1 day from 1970 to 2200", yvo_e_ok, huge, {0, 0, 1, 0, 0}},
        {"1 ns over 50 ms", yvo_e_ok, {{{0, 0}, {0, 50'000'000}}}, nanosecond},
        {"1 ns over a year", yvo_e_query_too_complex, {{{0, 0}, {31'536'000, 0}}}, nanosecond},
        {"the table's own span", yvo_e_ok, {}, {0, 0, 0, 0, 1'000'000}},
        {"the table's own span at 1 ns", yvo_e_query_too_complex, {}, nanosecond},
        {"two tables fill their common span", yvo_e_query_too_complex, {}, second, true},
        {"two tables grouped by $table fill apart", yvo_e_ok, {}, second, true, true},
        // A WHERE that keeps no row leaves every bucket empty, and filled.
        {"a WHERE that holds for no row", yvo_e_query_too_complex, huge, second, false, false, false,
         evaluation_type::always_true, evaluation_type::always_false},
        // None of these lays out every bucket.
        {"no duration", yvo_e_ok, huge, time::duration{}},
        {"GROUP BY columns", yvo_e_ok, huge, second, false, false, true},
        {"a HAVING the client evaluates", yvo_e_ok, huge, second, false, false, false,
         evaluation_type::evaluate},
        {"a HAVING that holds for no group", yvo_e_ok, huge, second, false, false, false,
         evaluation_type::always_false},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        EXPECT_EQ(run(c, prepared), c.code) << c.what;
        EXPECT_EQ(prepared.errors.concat_errors(), c.code == yvo_e_ok ? "" : too_many) << c.what;
    }
}

} // namespace YVO_FILE_ID
