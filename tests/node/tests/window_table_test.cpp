// The node's model of an aggregated table alone: the value of each
// aggregation over the runs of one window, and the rows each window kind
// keeps after insertions (late rows, closing windows, the rows a row window
// drops, partitions an insertion does not reach), worked out by hand.

#include "node/engine/unmodelled_request.hpp"
#include "node/engine/window_table.hpp"
#include "node/engine/window_value.hpp"

#include "records/tables/ts_root.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::test_node;
using type = aggregation_type;
using kernel::column_type;

constexpr std::int64_t second = 1'000'000'000;
const double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// Rows of one source column, a second apart from `first_second`.
std::vector<window_row> rows_of(std::int64_t first_second, const std::vector<window_cell> & cells)
{
    std::vector<window_row> out;
    for (std::size_t i = 0; i < cells.size(); ++i)
        out.push_back({(first_second + static_cast<std::int64_t>(i)) * second, {cells[i]}});
    return out;
}

// The result type a column of `source` gets under `aggregation`, as the
// client defines aggregated tables.
column_type result_of(type aggregation, column_type source)
{
    switch (aggregation) {
    case type::count:
    case type::distinct_count:
    case type::adjacent_count:
    case type::row_number:
        return column_type::int64;
    case type::harmonic_mean:
    case type::geometric_mean:
    case type::sample_variance:
    case type::sample_stddev:
    case type::population_variance:
    case type::population_stddev:
    case type::skewness:
    case type::kurtosis:
    case type::median:
        return column_type::double_;
    case type::first_timestamp:
    case type::last_timestamp:
    case type::min_timestamp:
    case type::max_timestamp:
    case type::abs_min_timestamp:
    case type::abs_max_timestamp:
        return column_type::timestamp;
    default:
        return source;
    }
}

window_column column(type aggregation, column_type source)
{
    return {"c", result_of(aggregation, source), aggregation, 0, kind_of_column(source)};
}

window_value value(type aggregation, column_type source, const std::vector<std::vector<window_row>> & runs)
{
    std::vector<window_run> spans;
    for (const auto & run : runs)
        spans.emplace_back(run);
    return column_value(column(aggregation, source), spans);
}

// Two insertions into one window: 1, NULL, 4 at 1 s to 3 s, then -2, 4 at
// 4 s and 5 s.
const std::vector<std::vector<window_row>> integer_runs{
    rows_of(1, {std::int64_t{1}, int64_null, std::int64_t{4}}),
    rows_of(4, {std::int64_t{-2}, std::int64_t{4}})};
const std::vector<std::vector<window_row>> double_runs{rows_of(1, {1.0, nan, 4.0}), rows_of(4, {-2.0, 4.0})};

yvo::timespec at(std::int64_t seconds)
{
    return {seconds, 0};
}

TEST(window_values, every_aggregation_over_two_runs_of_integers)
{
    const struct
    {
        type aggregation;
        assigned_value expected;
    } cases[] = {
        {type::first, std::int64_t{1}},
        {type::first_timestamp, at(1)},
        {type::last, std::int64_t{4}},
        {type::last_timestamp, at(5)},
        {type::min, std::int64_t{-2}},
        {type::min_timestamp, at(4)},
        // Of two equal greatest values the earlier.
        {type::max, std::int64_t{4}},
        {type::max_timestamp, at(3)},
        {type::abs_min, std::int64_t{1}},
        {type::abs_max_timestamp, at(3)},
        {type::count, std::int64_t{4}},
        {type::sum, std::int64_t{7}},
        {type::sum_of_squares, std::int64_t{37}},
        {type::product, std::int64_t{-32}},
        {type::sum_of_abs, std::int64_t{11}},
        // An int64 mean truncates; a quadratic mean roots the integer quotient.
        {type::arithmetic_mean, std::int64_t{1}},
        {type::quadratic_mean, std::int64_t{3}},
        {type::harmonic_mean, 4.0},
        // A negative product has no real fourth root.
        {type::geometric_mean, std::monostate{}},
        {type::sample_variance, 8.25},
        {type::population_variance, 6.1875},
        {type::sample_stddev, 2.8722813232690143},
        {type::population_stddev, 2.48746859276655},
        {type::skewness, -0.4933822002181587},
        {type::kurtosis, -1.371900826446281},
        {type::spread, std::int64_t{6}},
        // 3 and 6 inside the runs, 6 at the seam between them.
        {type::sum_of_abs_changes, std::int64_t{15}},
        {type::adjacent_count, std::int64_t{3}},
        {type::distinct_count, std::int64_t{3}},
        {type::median, 2.5},
    };
    for (const auto & item : cases) {
        const auto got = value(item.aggregation, column_type::int64, integer_runs);
        if (const auto * real = std::get_if<double>(&item.expected)) {
            ASSERT_TRUE(std::holds_alternative<double>(got.value)) << aggregation_name(item.aggregation);
            EXPECT_NEAR(std::get<double>(got.value), *real, 1e-12) << aggregation_name(item.aggregation);
        } else {
            EXPECT_EQ(got.value, item.expected) << aggregation_name(item.aggregation);
        }
    }
}

// Values count as equal only when their variance is lost in the rounding of
// the sums, whatever their unit: close values keep their skewness and
// kurtosis (a fixed cut-off of 1e-9 on v^1.5 and v^2 gave none and -3 below
// deviations of about a thousandth), and equal values far from 0 lose both
// (a cut-off on the absolute size let the rounding residue through, and the
// kurtosis came out near 1e16).
TEST(window_values, equal_values_are_told_from_close_ones_in_any_unit)
{
    const struct
    {
        const char * what;
        std::vector<double> values;
        std::optional<double> skewness;
        double kurtosis;
    } cases[] = {
        {"0, 1 and 3", {0.0, 1.0, 3.0}, 0.381801774160606, -1.5},
        {"0, 1 and 3 ten thousandths", {0.0, 1e-4, 3e-4}, 0.381801774160606, -1.5},
        {"two values a hundredth apart", {0.0, 0.01}, 0.0, -2.0},
        {"three equal values far from 0", {123456789.123, 123456789.123, 123456789.123}, std::nullopt, -3.0},
        {"seven equal values far from 0", std::vector<double>(7, 1234567.891), std::nullopt, -3.0},
        {"three equal small values", {0.1, 0.1, 0.1}, std::nullopt, -3.0},
    };
    for (const auto & c : cases) {
        std::vector<window_cell> cells;
        for (const double v : c.values)
            cells.emplace_back(v);
        const std::vector<std::vector<window_row>> runs{rows_of(1, cells)};
        const auto skewness = value(type::skewness, column_type::double_, runs);
        if (c.skewness) {
            ASSERT_TRUE(std::holds_alternative<double>(skewness.value)) << c.what;
            EXPECT_NEAR(std::get<double>(skewness.value), *c.skewness, 1e-9) << c.what;
        } else {
            EXPECT_EQ(skewness.value, assigned_value{}) << c.what;
        }
        const auto kurtosis = value(type::kurtosis, column_type::double_, runs);
        ASSERT_TRUE(std::holds_alternative<double>(kurtosis.value)) << c.what;
        EXPECT_NEAR(std::get<double>(kurtosis.value), c.kurtosis, 1e-9) << c.what;
    }
}

TEST(window_values, doubles_keep_their_kind)
{
    EXPECT_EQ(value(type::arithmetic_mean, column_type::double_, double_runs).value, assigned_value{1.75});
    EXPECT_EQ(value(type::sum, column_type::double_, double_runs).value, assigned_value{7.0});
    EXPECT_EQ(value(type::spread, column_type::double_, double_runs).value, assigned_value{6.0});
    EXPECT_EQ(value(type::sum_of_abs_changes, column_type::double_, double_runs).value, assigned_value{15.0});
    EXPECT_EQ(value(type::quadratic_mean, column_type::double_, double_runs).value,
              assigned_value{std::sqrt(37.0 / 4)});
    EXPECT_EQ(value(type::median, column_type::double_, double_runs).value, assigned_value{2.5});
}

TEST(window_values, texts_and_times)
{
    const std::vector<std::vector<window_row>> texts{
        rows_of(1, {std::string{"b"}, std::string{}, std::string{"a"}}),
        rows_of(4, {std::string{"c"}, std::string{"a"}})};
    EXPECT_EQ(value(type::first, column_type::string, texts).value, assigned_value{std::string{"b"}});
    EXPECT_EQ(value(type::last, column_type::string, texts).value, assigned_value{std::string{"a"}});
    EXPECT_EQ(value(type::count, column_type::string, texts).value, assigned_value{std::int64_t{4}});
    EXPECT_EQ(value(type::distinct_count, column_type::string, texts).value, assigned_value{std::int64_t{3}});
    EXPECT_EQ(value(type::adjacent_count, column_type::string, texts).value, assigned_value{std::int64_t{3}});
    const std::vector<std::vector<window_row>> times{rows_of(1, {at(30), yvo::timespec::null(), at(10)})};
    EXPECT_EQ(value(type::min, column_type::timestamp, times).value, assigned_value{at(10)});
    EXPECT_EQ(value(type::max_timestamp, column_type::timestamp, times).value, assigned_value{at(1)});
    // What a cluster cannot compute it refuses.
    EXPECT_THROW(value(type::min, column_type::string, texts), unmodelled_request);
    EXPECT_THROW(value(type::sum, column_type::timestamp, times), unmodelled_request);
    EXPECT_THROW(value(type::median, column_type::string, texts), unmodelled_request);
}

TEST(window_values, windows_without_a_value)
{
    const std::vector<std::vector<window_row>> nulls{rows_of(1, {nan, nan})};
    EXPECT_EQ(value(type::sum, column_type::double_, nulls).value, assigned_value{});
    EXPECT_EQ(value(type::sample_variance, column_type::double_, nulls).value, assigned_value{});
    EXPECT_EQ(value(type::count, column_type::double_, nulls).value, assigned_value{std::int64_t{0}});
    EXPECT_EQ(value(type::distinct_count, column_type::double_, nulls).value,
              assigned_value{std::int64_t{0}});
    EXPECT_EQ(value(type::adjacent_count, column_type::double_, nulls).value,
              assigned_value{std::int64_t{0}});
    // Only a first or a last has aggregated nothing at all.
    EXPECT_TRUE(value(type::first, column_type::double_, nulls).empty);
    EXPECT_FALSE(value(type::min, column_type::double_, nulls).empty);
}

TEST(window_values, a_plain_column_is_the_first_row_of_every_run)
{
    const std::vector<std::vector<window_row>> same{rows_of(1, {std::string{"a"}, std::string{"z"}}),
                                                    rows_of(3, {std::string{"a"}})};
    EXPECT_EQ(value(type::none, column_type::string, same).value, assigned_value{std::string{"a"}});
    const std::vector<std::vector<window_row>> changed{rows_of(1, {std::string{"a"}}),
                                                       rows_of(3, {std::string{"b"}})};
    EXPECT_THROW(value(type::none, column_type::string, changed), unmodelled_request);
    // A NULL double equals nothing, itself included.
    const std::vector<std::vector<window_row>> null_first{rows_of(1, {nan}), rows_of(3, {nan})};
    EXPECT_THROW(value(type::none, column_type::double_, null_first), unmodelled_request);
    EXPECT_THROW(value(type::approximate_median, column_type::double_, double_runs), unmodelled_request);
    EXPECT_THROW(value(type::row_number, column_type::double_, double_runs), unmodelled_request);
}

// --- Window kinds over a sum of one int64 column, partitioned or not.

window_definition summing(window_definition::window_kind kind, std::int64_t watermark_s = 0)
{
    window_definition out;
    out.kind = kind;
    out.watermark_s = watermark_s;
    out.columns.push_back({"s", column_type::int64, type::sum, 0, value_kind::integers});
    return out;
}

window_definition rows_window(std::uint64_t size, std::uint64_t hop)
{
    auto out = summing(window_definition::window_kind::rows);
    out.size_rows = size;
    out.hop_rows = hop;
    return out;
}

window_definition time_window(std::int64_t size_s, std::int64_t hop_s, std::int64_t watermark_s = 0)
{
    auto out = summing(window_definition::window_kind::time, watermark_s);
    out.size_ns = size_s * second;
    out.hop_ns = hop_s * second;
    return out;
}

std::vector<window_row> at_seconds(const std::vector<std::pair<std::int64_t, std::int64_t>> & pairs)
{
    std::vector<window_row> out;
    for (const auto & [time, value] : pairs)
        out.push_back({time * second, {value}});
    return out;
}

// (seconds, sum) of each stored row.
std::vector<std::pair<std::int64_t, std::int64_t>> sums(const window_table & table)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto & row : table.rows())
        out.emplace_back(row.time_ns / second, std::get<std::int64_t>(row.cells.at(0)));
    return out;
}

using sum_rows = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(window_tables, row_windows_keep_the_rows_later_windows_read)
{
    window_table table{rows_window(3, 1)};
    table.insert(at_seconds({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
    EXPECT_EQ(sums(table), (sum_rows{{1, 6}, {2, 9}, {3, 12}, {4, 9}, {5, 5}}));
    // The windows still open are written again with the new rows.
    table.insert(at_seconds({{6, 6}, {7, 7}}));
    EXPECT_EQ(sums(table), (sum_rows{{1, 6}, {2, 9}, {3, 12}, {4, 15}, {5, 18}, {6, 13}, {7, 7}}));
}

TEST(window_tables, hopping_row_windows_start_anew_after_the_rows_they_drop)
{
    window_table table{rows_window(3, 2)};
    table.insert(at_seconds({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}));
    EXPECT_EQ(sums(table), (sum_rows{{1, 6}, {3, 12}, {5, 11}}));
    // Five rows lay before the cut-off: the first three go, and the windows
    // begin again at the fourth, as a cluster's do.
    table.insert(at_seconds({{7, 7}}));
    EXPECT_EQ(sums(table), (sum_rows{{1, 6}, {4, 15}, {6, 13}}));
}

TEST(window_tables, time_windows_close_behind_the_newest_row)
{
    window_table table{time_window(10, 10)};
    table.insert(at_seconds({{1, 1}, {12, 2}}));
    EXPECT_EQ(sums(table), (sum_rows{{0, 1}, {10, 2}}));
    table.insert(at_seconds({{13, 3}}));
    EXPECT_EQ(sums(table), (sum_rows{{0, 1}, {10, 5}}));
    // Older than the last row of the insertion before: too late. The next
    // insertion counts from it all the same.
    table.insert(at_seconds({{5, 100}}));
    EXPECT_EQ(sums(table), (sum_rows{{0, 1}, {10, 5}}));
    // The window at 10 s closes: written for good with its new row.
    table.insert(at_seconds({{14, 4}, {31, 6}}));
    EXPECT_EQ(sums(table), (sum_rows{{0, 1}, {10, 9}, {30, 6}}));
}

TEST(window_tables, a_watermark_lets_late_rows_into_windows_still_open)
{
    window_table table{time_window(10, 10, 10)};
    table.insert(at_seconds({{1, 1}, {12, 2}}));
    table.insert(at_seconds({{5, 3}}));
    EXPECT_EQ(sums(table), (sum_rows{{0, 4}, {10, 2}}));
    // One more than the watermark behind: dropped.
    table.insert(at_seconds({{25, 5}}));
    table.insert(at_seconds({{14, 6}}));
    EXPECT_EQ(sums(table), (sum_rows{{0, 4}, {10, 2}, {20, 5}}));
}

TEST(window_tables, hopping_time_windows_end_on_multiples_of_the_hop)
{
    window_table table{time_window(10, 5)};
    table.insert(at_seconds({{6, 1}, {12, 2}}));
    EXPECT_EQ(sums(table), (sum_rows{{0, 1}, {5, 3}, {10, 2}}));
    // A window longer than its hop by a fraction of it.
    window_table longer{time_window(15, 10)};
    longer.insert(at_seconds({{12, 1}, {16, 2}}));
    EXPECT_EQ(sums(longer), (sum_rows{{5, 3}, {15, 2}}));
}

TEST(window_tables, infinite_windows_write_every_partition_at_time_zero)
{
    auto definition = summing(window_definition::window_kind::infinite);
    definition.columns.push_back({"k", column_type::string, type::none, 1, value_kind::bytes});
    definition.partition = {1};
    window_table table{definition};
    const auto row = [](std::int64_t time, std::int64_t value, const std::string & key) {
        return window_row{time * second, {value, key}};
    };
    table.insert({row(1, 1, "a"), row(2, 2, "b"), row(3, 3, "a")});
    table.insert({row(4, 10, "b")});
    // An older row comes too late for any partition.
    table.insert({row(3, 100, "a")});
    ASSERT_EQ(table.rows().size(), 2u);
    std::map<std::string, std::int64_t> by_key;
    for (const auto & stored : table.rows()) {
        EXPECT_EQ(stored.time_ns, 0);
        by_key[std::get<std::string>(stored.cells[1])] = std::get<std::int64_t>(stored.cells[0]);
    }
    EXPECT_EQ(by_key, (std::map<std::string, std::int64_t>{{"a", 4}, {"b", 12}}));
}

// A partition of NULLs alone under first and last is a row of NULLs where
// the insertion brings it rows, and none where it leaves it out (a column
// of a value to show would show it); without PARTITION BY it is the window's
// one row. It was no row.
TEST(window_tables, an_infinite_partition_of_nulls_alone_is_a_row_of_nulls_where_it_takes_rows)
{
    window_definition definition;
    definition.kind = window_definition::window_kind::infinite;
    definition.columns.push_back({"f", column_type::double_, type::first, 0, value_kind::doubles});
    definition.columns.push_back({"l", column_type::double_, type::last, 0, value_kind::doubles});
    const auto row = [](std::int64_t time, double value, const std::string & key) {
        return window_row{time * second, {value, key}};
    };
    const auto shown = [](const window_table & table) {
        std::vector<std::string> out;
        for (const auto & stored : table.rows()) {
            EXPECT_EQ(stored.time_ns, 0);
            const auto * f = std::get_if<double>(&stored.cells.at(0));
            out.push_back(f == nullptr ? "NULL" : std::to_string(*f));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    window_table alone{definition};
    alone.insert({row(1, nan, "a")});
    EXPECT_EQ(shown(alone), (std::vector<std::string>{"NULL"}));
    alone.insert({row(2, nan, "a")});
    EXPECT_EQ(shown(alone), (std::vector<std::string>{"NULL"}));
    alone.insert({row(3, 2.5, "a")});
    EXPECT_EQ(shown(alone), (std::vector<std::string>{"2.500000"}));

    definition.partition = {1};
    window_table table{definition};
    table.insert({row(1, 1.5, "a"), row(2, nan, "b")});
    EXPECT_EQ(shown(table), (std::vector<std::string>{"1.500000", "NULL"}));
    table.insert({row(3, 2.5, "a")});
    EXPECT_EQ(shown(table), (std::vector<std::string>{"1.500000"}));
    table.insert({row(4, 4.0, "b")});
    EXPECT_EQ(shown(table), (std::vector<std::string>{"1.500000", "4.000000"}));
}

TEST(window_tables, a_failed_insertion_changes_nothing_of_a_copy)
{
    auto definition = time_window(10, 10);
    definition.columns.push_back({"k", column_type::string, type::none, 1, value_kind::bytes});
    window_table table{definition};
    table.insert({{1 * second, {std::int64_t{1}, std::string{"a"}}}});
    window_table next = table;
    EXPECT_THROW(next.insert({{2 * second, {std::int64_t{2}, std::string{"b"}}}}), unmodelled_request);
    ASSERT_EQ(table.rows().size(), 1u);
    EXPECT_EQ(table.rows()[0].cells[0], assigned_value{std::int64_t{1}});
    EXPECT_THROW(table.insert({{-1, {std::int64_t{1}, std::string{"a"}}}}), unmodelled_request);
}

TEST(window_tables, definitions_the_node_does_not_compute)
{
    kernel::ts_aggregated aggregated;
    const column_type sources[] = {column_type::double_};
    aggregated.window_size = time::duration{0, 1, 0, 0, 0};
    aggregated.hop_size = time::duration{0, 1, 0, 0, 0};
    EXPECT_THROW(make_window_definition(aggregated, sources), unmodelled_request);
    aggregated.window_size = time::duration{0, 0, 1, 0, 0};
    aggregated.hop_size = time::duration{0, 0, 1, 60, 0};
    EXPECT_THROW(make_window_definition(aggregated, sources), unmodelled_request);
    aggregated.hop_size = time::duration{0, 0, 0, 3600, 0};
    const auto days = make_window_definition(aggregated, sources);
    EXPECT_EQ(days.size_ns, 86'400 * second);
    EXPECT_EQ(days.hop_ns, 3'600 * second);
    aggregated.window_size = std::uint64_t{4};
    EXPECT_THROW(make_window_definition(aggregated, sources), unmodelled_request);
}

} // namespace YVO_FILE_ID
