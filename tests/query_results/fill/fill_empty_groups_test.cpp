#include "query_results/fill/fill_empty_groups.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/fill/bucket_count.hpp"

#include "query_results/fill/point_storage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Named after the file, so that its helpers and using-directives stay its
// own when several test files are compiled as one unit.
namespace fill_empty_groups_test {

namespace YVO_FILE_ID {

using namespace point_storage;
using yvo::aggregation_type;
using yvo::query::evaluation_type;
using yvo::query::fill_request;
using yvo::query::interpolation_direction;
using yvo::query::interpolation_spec;
using yvo::query::interpolation_type;
using yvo::query::native_function;
using yvo::query::timestamped_column;
using yvo::time::interval;

using fill_column_map = std::map<native_function, std::shared_ptr<timestamped_column>>;

constexpr std::int64_t hour = 3600;
const yvo::time::duration one_hour{0, 0, 0, hour, 0};

native_function key_of(const std::string & table, const std::string & column,
                       aggregation_type aggregation = aggregation_type::max)
{
    return {aggregation, yvo::query::identifier{table, column}};
}

// A double column of the maximum per hour, with points at the given hours.
std::shared_ptr<timestamped_column> hourly(std::vector<std::pair<std::int64_t, double>> at_hours)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_double, aggregation_type::max);
    auto & s = std::get<storage<double>>(column->storage);
    for (const auto & [h, v] : at_hours)
        s.push_back({h * hour, 0}, v);
    return column;
}

const storage<double> & doubles_of(const fill_column_map & columns, const native_function & key)
{
    return std::get<storage<double>>(columns.at(key)->storage);
}

std::vector<std::int64_t> hours_of(const storage<double> & s)
{
    std::vector<std::int64_t> out;
    for (const auto & t : s.timestamps)
        out.push_back(t.tv_sec / hour);
    return out;
}

struct fill_case
{
    fill_column_map columns;
    std::vector<interval> ranges;
    fill_request<fill_column_map> request{.ranges = {}, .duration = one_hour, .columns = columns};

    explicit fill_case(std::int64_t first_hour, std::int64_t end_hour)
        : ranges{{{first_hour * hour, 0}, {end_hour * hour, 0}}}
    {
        request.ranges = ranges;
    }
};

TEST(fill_empty_groups, every_bucket_of_the_range_then_the_interpolation)
{
    const struct
    {
        std::int64_t end_hour;
        interpolation_direction direction;
        std::vector<double> want;
    } cases[] = {{4, interpolation_direction::none, {no_value, 1.0, 1.0, 3.0}},
                 {4, interpolation_direction::backward, {1.0, 1.0, 1.0, 3.0}},
                 {5, interpolation_direction::backward, {1.0, 1.0, 1.0, 3.0, no_value}},
                 {5, interpolation_direction::forward, {no_value, 1.0, 1.0, 3.0, 3.0}},
                 {5, interpolation_direction::both, {1.0, 1.0, 1.0, 3.0, 3.0}}};
    for (const auto & c : cases) {
        fill_case f{0, c.end_hour};
        f.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}, {3, 3.0}}));
        f.request.interpolation = interpolation_spec{interpolation_type::constant, c.direction};
        EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), f.request), yvo_e_ok);
        const auto & s = doubles_of(f.columns, key_of("t", "v"));
        EXPECT_EQ(hours_of(s).size(), static_cast<std::size_t>(c.end_hour));
        expect_values(s.values, c.want);
    }
}

TEST(fill_empty_groups, without_interpolation_buckets_are_null)
{
    fill_case f{10, 14};
    f.columns.emplace(key_of("t", "v"), hourly({{12, 5.0}}));
    f.columns.emplace(key_of("u", "v"), hourly({{12, 5.0}}));
    EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), f.request), yvo_e_ok);
    const auto & s = doubles_of(f.columns, key_of("t", "v"));
    EXPECT_EQ(hours_of(s), (std::vector<std::int64_t>{10, 11, 12, 13}));
    expect_values(s.values, {no_value, no_value, 5.0, no_value});
    // Another table's column is not touched.
    EXPECT_EQ(doubles_of(f.columns, key_of("u", "v")).size(), 1U);
}

TEST(fill_empty_groups, a_table_without_columns_gets_its_bucket_starts)
{
    fill_case f{0, 14};
    f.ranges = {{{10 * hour + 1800, 0}, {14 * hour, 0}}};
    f.request.ranges = f.ranges;
    f.columns.emplace(key_of("u", "v"), hourly({}));
    EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), f.request), yvo_e_ok);
    const native_function key{aggregation_type::none,
                              yvo::query::identifier{"t", yvo::query::reserved::identifier::timestamp.name}};
    ASSERT_EQ(f.columns.count(key), 1U);
    const auto & column = *f.columns.at(key);
    EXPECT_EQ(column.value_type, yvo_query_result_timestamp);
    const auto & s = std::get<storage<yvo::timespec>>(column.storage);
    // On the grid from the epoch, as the buckets of a read column: from the
    // bucket that holds the range's begin.
    const std::vector<yvo::timespec> want{{10 * hour, 0}, {11 * hour, 0}, {12 * hour, 0}, {13 * hour, 0}};
    EXPECT_EQ(std::vector<yvo::timespec>(s.timestamps.begin(), s.timestamps.end()), want);
    EXPECT_EQ(std::vector<yvo::timespec>(s.values.begin(), s.values.end()), want);
}

// [10:00, 14:00) in hours holds exactly the buckets of 10, 11, 12 and 13:
// an end on a bucket start adds no bucket, one a second later adds it, for
// the columns of the table and for a table without columns alike.
TEST(fill_empty_groups, a_range_ending_on_a_bucket_start_adds_no_bucket)
{
    const struct
    {
        std::int64_t begin;
        std::int64_t end;
        std::vector<std::int64_t> starts;
    } cases[] = {
        {10 * hour, 14 * hour, {10 * hour, 11 * hour, 12 * hour, 13 * hour}},
        {10 * hour, 14 * hour + 1, {10 * hour, 11 * hour, 12 * hour, 13 * hour, 14 * hour}},
        {10 * hour, 11 * hour, {10 * hour}},
    };
    for (const auto & c : cases) {
        for (const bool with_columns : {true, false}) {
            fill_case f{0, 0};
            f.ranges = {{{c.begin, 0}, {c.end, 0}}};
            f.request.ranges = f.ranges;
            const auto table = with_columns ? "t" : "u";
            f.columns.emplace(key_of(table, "v"), hourly({}));
            EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), f.request), yvo_e_ok);
            const native_function starts{
                aggregation_type::none,
                yvo::query::identifier{"t", yvo::query::reserved::identifier::timestamp.name}};
            const auto & column = with_columns ? *f.columns.at(key_of("t", "v")) : *f.columns.at(starts);
            std::vector<std::int64_t> got;
            std::visit(
                [&](const auto & s) {
                    if constexpr (requires { s.timestamps; })
                        for (const auto & t : s.timestamps)
                            got.push_back(t.tv_sec);
                },
                column.storage);
            EXPECT_EQ(got, c.starts) << c.begin << " " << c.end
                                     << (with_columns ? " columns" : " no columns");
        }
    }
}

TEST(fill_empty_groups, monthly_bucket_starts_lie_on_the_calendar_grid)
{
    // 2021-01-31 to 2021-05-01: months from their first day.
    fill_case f{0, 1};
    f.ranges = {{{1'612'051'200, 0}, {1'619'827'200, 0}}};
    f.request.ranges = f.ranges;
    f.request.duration = yvo::time::duration{0, 1, 0, 0, 0};
    EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), f.request), yvo_e_ok);
    const auto & s = std::get<storage<yvo::timespec>>(f.columns.begin()->second->storage);
    const std::vector<yvo::timespec> want{
        {1'609'459'200, 0}, {1'612'137'600, 0}, {1'614'556'800, 0}, {1'617'235'200, 0}};
    EXPECT_EQ(std::vector<yvo::timespec>(s.timestamps.begin(), s.timestamps.end()), want);
}

TEST(fill_empty_groups, the_having_probe_decides_first)
{
    // An empty row that fails HAVING: nothing changes.
    fill_case rejected{0, 4};
    rejected.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}}));
    rejected.request.having = evaluation_type::evaluate;
    std::size_t probed_columns = 0;
    rejected.request.having_filter = [&](fill_column_map & probe, const yvo::alias<std::string> & table) {
        probed_columns = probe.size();
        EXPECT_EQ(table.name, "t");
        const auto & s = std::get<storage<double>>(probe.begin()->second->storage);
        EXPECT_EQ(s.size(), 1U);
        EXPECT_TRUE(s.timestamps[0].is_null());
        return std::pair{yvo_error_t{yvo_e_ok}, yvo::raw_timeseries_bitmap{yvo::buffer{}, 1}};
    };
    EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), rejected.request), yvo_e_ok);
    EXPECT_EQ(probed_columns, 1U);
    EXPECT_EQ(doubles_of(rejected.columns, key_of("t", "v")).size(), 1U);

    // A failure code is returned as it is.
    fill_case failing{0, 4};
    failing.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}}));
    failing.request.having = evaluation_type::evaluate;
    failing.request.having_filter = [](fill_column_map &, const yvo::alias<std::string> &) {
        return std::pair{yvo_error_t{yvo_e_incompatible_type}, yvo::raw_timeseries_bitmap{}};
    };
    EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), failing.request), yvo_e_incompatible_type);
    EXPECT_EQ(doubles_of(failing.columns, key_of("t", "v")).size(), 1U);

    // An empty row that passes: the stage fills.
    fill_case passing{0, 4};
    passing.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}}));
    passing.request.having = evaluation_type::evaluate;
    passing.request.having_filter = [](fill_column_map &, const yvo::alias<std::string> &) {
        yvo::raw_timeseries_bitmap selected{yvo::buffer{}, 1};
        selected.bits.set(0);
        return std::pair{yvo_error_t{yvo_e_ok}, std::move(selected)};
    };
    EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), passing.request), yvo_e_ok);
    EXPECT_EQ(doubles_of(passing.columns, key_of("t", "v")).size(), 4U);
}

TEST(fill_empty_groups, a_having_on_the_row_time_is_left_to_each_bucket)
{
    // One probe row has no bucket's time: the buckets are laid out, and the
    // HAVING stage that follows judges each at its own time.
    fill_case f{0, 4};
    f.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}}));
    f.request.having = evaluation_type::evaluate;
    f.request.having_reads_row_time = true;
    bool probed = false;
    f.request.having_filter = [&](fill_column_map &, const yvo::alias<std::string> &) {
        probed = true;
        return std::pair{yvo_error_t{yvo_e_ok}, yvo::raw_timeseries_bitmap{yvo::buffer{}, 1}};
    };
    EXPECT_EQ(yvo::query::fill_empty_groups(yvo::make_alias("t"), f.request), yvo_e_ok);
    EXPECT_FALSE(probed);
    EXPECT_EQ(doubles_of(f.columns, key_of("t", "v")).size(), 4U);
}

TEST(fill_empty_groups, the_merged_result_fills_only_its_own_columns)
{
    const auto & merged = yvo::query::reserved::table::multitables;
    fill_case f{0, 3};
    f.columns.emplace(key_of(merged.name, "v"), hourly({{1, 1.0}}));
    f.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}}));
    EXPECT_EQ(yvo::query::fill_empty_groups(merged, f.request), yvo_e_ok);
    EXPECT_EQ(doubles_of(f.columns, key_of(merged.name, "v")).size(), 3U);
    EXPECT_EQ(doubles_of(f.columns, key_of("t", "v")).size(), 1U);
}

TEST(fill_empty_groups, too_many_buckets_or_no_forward_step_are_refused_before_any_change)
{
    // 1 ns over a year.
    fill_case fine{0, 365 * 24};
    fine.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}}));
    fine.request.duration = yvo::time::duration{0, 0, 0, 0, 1};
    try {
        yvo::query::fill_empty_groups(yvo::make_alias("t"), fine.request);
        ADD_FAILURE() << "no error";
    } catch (const yvo::api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_query_too_complex);
    }
    EXPECT_EQ(doubles_of(fine.columns, key_of("t", "v")).size(), 1U);

    for (const auto & step : {yvo::time::duration{}, yvo::time::duration{0, 0, 0, -hour, 0},
                              yvo::time::duration{0, -1, 0, 0, 0}, yvo::time::duration{0, 0, 0, 0, -5}}) {
        fill_case backwards{0, 4};
        backwards.request.duration = step;
        try {
            yvo::query::fill_empty_groups(yvo::make_alias("t"), backwards.request);
            ADD_FAILURE() << "no error";
        } catch (const yvo::api_exception & e) {
            EXPECT_EQ(e.code(), yvo_e_invalid_argument);
        }
        EXPECT_TRUE(backwards.columns.empty());
    }
}

TEST(fill_empty_groups, interpolation_errors_leave_the_stage)
{
    fill_case f{0, 4};
    f.columns.emplace(key_of("t", "v"), hourly({{1, 1.0}}));
    f.request.interpolation = interpolation_spec{interpolation_type::cubic, interpolation_direction::both};
    expect_invalid_argument([&] { yvo::query::fill_empty_groups(yvo::make_alias("t"), f.request); });
}

TEST(bucket_count, counts_in_128_bits)
{
    const yvo::timespec epoch{};
    const std::vector<interval> day{{{0, 0}, {86'400, 0}}};
    EXPECT_EQ(yvo::query::count_fill_buckets(day, one_hour, epoch), 24U);
    // A range that ends on a bucket start does not get that bucket.
    EXPECT_EQ(yvo::query::count_fill_buckets(std::vector<interval>{{{10 * hour, 0}, {14 * hour, 0}}},
                                             one_hour, epoch),
              4U);
    // The bucket that holds the begin counts.
    EXPECT_EQ(yvo::query::count_fill_buckets(std::vector<interval>{{{10 * hour + 1, 0}, {11 * hour, 0}}},
                                             one_hour, epoch),
              1U);
    EXPECT_EQ(yvo::query::count_fill_buckets(std::vector<interval>{{}}, one_hour, epoch), 0U);
    const std::vector<interval> everything{{{std::numeric_limits<std::int64_t>::min() / 2, 0},
                                            {std::numeric_limits<std::int64_t>::max() / 2, 0}}};
    const auto huge = yvo::query::count_fill_buckets(everything, yvo::time::duration{0, 0, 0, 0, 1}, epoch);
    EXPECT_GT(huge, static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()));
    // Calendar steps: January to May in months.
    EXPECT_GE(yvo::query::count_fill_buckets(std::vector<interval>{{{1'612'051'200, 0}, {1'619'827'200, 0}}},
                                             yvo::time::duration{0, 1, 0, 0, 0}, epoch),
              4U);
    EXPECT_EQ(yvo::query::count_fill_buckets(day, yvo::time::duration{0, 0, 1, 0, 0}, epoch), 1U);
}

} // namespace YVO_FILE_ID

} // namespace fill_empty_groups_test
