#include "query_results/asof/asof_alignment.hpp"

#include "query_results/fill/point_storage.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// Named after the file, so that its helpers and using-directives stay its
// own when several test files are compiled as one unit.
namespace asof_alignment_test {

namespace YVO_FILE_ID {

using namespace point_storage;
using yvo::query::asof_timeline;
using yvo::query::full_tag;
using yvo::query::interpolation_direction;
using yvo::query::interpolation_spec;
using yvo::query::interpolation_type;
using yvo::query::strict_tag;
using yvo::query::timestamped_column;

std::vector<std::int64_t> seconds_in(const timestamped_column & column)
{
    std::vector<std::int64_t> out;
    std::visit(
        [&out](const auto & s) {
            for (const auto & t : s.timestamps)
                out.push_back(t.tv_sec);
        },
        column.storage);
    return out;
}

template <typename T>
std::shared_ptr<timestamped_column> column_of(yvo_query_result_value_type_t kind,
                                              std::vector<std::pair<std::int64_t, T>> rows)
{
    auto column = std::make_shared<timestamped_column>(kind, yvo::aggregation_type::max);
    std::get<storage<T>>(column->storage) = points_at_seconds<T>(std::move(rows));
    return column;
}

template <typename T> const auto & values_in(const timestamped_column & column)
{
    return std::get<storage<T>>(column.storage).values;
}

TEST(prepare_asof_col, the_union_of_timeline_and_column_as_multisets)
{
    const struct
    {
        std::initializer_list<std::int64_t> timeline;
        std::vector<std::int64_t> source;
        std::vector<std::int64_t> want;
    } cases[] = {{{10, 20}, {5, 10, 15, 25}, {5, 10, 15, 20, 25}},
                 {{10, 10}, {10}, {10, 10}},
                 {{10}, {10, 10}, {10, 10}},
                 {{10, 10}, {10, 10}, {10, 10}},
                 {{10, 20, 20}, {}, {10, 20, 20}},
                 {{}, {1, 2}, {1, 2}},
                 {{-1, 3}, {0}, {-1, 0, 3}}};
    for (const auto & c : cases) {
        storage<double> source;
        for (const auto t : c.source)
            source.push_back({t, 0}, 1.0);
        storage<double> out;
        yvo::query::prepare_asof_col(full_tag{}, out, timeline_of(c.timeline), source);
        std::vector<std::int64_t> got;
        for (const auto & t : out.timestamps)
            got.push_back(t.tv_sec);
        EXPECT_EQ(got, c.want);
        for (const double v : out.values) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            EXPECT_EQ(bits, 0x7FF8000000000000U);
        }
    }
}

TEST(prepare_asof_col, nulls_of_every_kind)
{
    const auto timeline = timeline_of({1, 2});
    storage<yvo::shared_buffer> buffers;
    yvo::query::prepare_asof_col(full_tag{}, buffers, timeline, storage<yvo::shared_buffer>{});
    ASSERT_EQ(buffers.size(), 2U);
    ASSERT_NE(buffers.values[0], nullptr);
    EXPECT_TRUE(buffers.values[0]->empty());
    EXPECT_EQ(buffers.values[0], buffers.values[1]);

    storage<yvo::timespec> times;
    yvo::query::prepare_asof_col(full_tag{}, times, timeline, storage<yvo::timespec>{});
    EXPECT_TRUE(times.values[0].is_null());
    storage<std::int64_t> integers;
    yvo::query::prepare_asof_col(full_tag{}, integers, timeline, storage<std::int64_t>{});
    EXPECT_EQ(integers.values[1], null_int);
    storage<yvo::query::result_array<double>> arrays;
    yvo::query::prepare_asof_col(full_tag{}, arrays, timeline, storage<yvo::query::result_array<double>>{});
    EXPECT_EQ(arrays.values[1], nullptr);
}

TEST(asof_strict, the_column_takes_exactly_the_timeline_rows)
{
    auto column = column_of<double>(yvo_query_result_double, {{10, 1.0}, {20, 3.0}, {40, 7.0}});
    column->partial_results.emplace(yvo::timespec{10, 0}, yvo::aggregation::partial_result{});
    yvo::query::asof_join(strict_tag{}, *column, timeline_of({5, 10, 15, 20, 30, 40, 45}),
                          {interpolation_type::linear, interpolation_direction::none});
    EXPECT_EQ(seconds_in(*column), (std::vector<std::int64_t>{5, 10, 15, 20, 30, 40, 45}));
    expect_values(values_in<double>(*column), {no_value, 1.0, 2.0, 3.0, 5.0, 7.0, no_value});
    EXPECT_EQ(column->aggregation, yvo::aggregation_type::none);
    EXPECT_TRUE(column->partial_results.empty());
    EXPECT_EQ(column->value_type, yvo_query_result_double);
}

TEST(asof_strict, directions_and_methods_on_doubles)
{
    const struct
    {
        interpolation_type method;
        interpolation_direction direction;
        std::vector<double> want;
    } cases[] = {
        {interpolation_type::constant, interpolation_direction::none, {no_value, 1, 1, 3, 3, 7, no_value}},
        {interpolation_type::linear, interpolation_direction::forward, {no_value, 1, 2, 3, 5, 7, 7}},
        {interpolation_type::linear, interpolation_direction::backward, {1, 1, 2, 3, 5, 7, no_value}},
        {interpolation_type::linear, interpolation_direction::both, {1, 1, 2, 3, 5, 7, 7}}};
    for (const auto & c : cases) {
        auto column = column_of<double>(yvo_query_result_double, {{10, 1.0}, {20, 3.0}, {40, 7.0}});
        yvo::query::asof_join(strict_tag{}, *column, timeline_of({5, 10, 15, 20, 30, 40, 45}),
                              {c.method, c.direction});
        expect_values(values_in<double>(*column), c.want);
    }
}

TEST(asof_strict, curves_through_distinct_times)
{
    auto cubic = column_of<double>(yvo_query_result_double, {{0, 0.0}, {1, 1.0}, {2, 4.0}, {3, 9.0}});
    asof_timeline halves;
    for (const std::int64_t s : {0, 1, 2})
        halves.insert(yvo::timespec{s, 500'000'000});
    yvo::query::asof_join(strict_tag{}, *cubic, halves,
                          {interpolation_type::cubic, interpolation_direction::none});
    expect_values(values_in<double>(*cubic), {0.625, 2.25, 6.625});

    auto cubic_int = column_of<std::int64_t>(yvo_query_result_int64, {{0, 0}, {1, 1}, {2, 4}, {3, 9}});
    yvo::query::asof_join(strict_tag{}, *cubic_int, halves,
                          {interpolation_type::cubic, interpolation_direction::none});
    expect_values(values_in<std::int64_t>(*cubic_int), {1, 2, 7});

    auto rational =
        column_of<double>(yvo_query_result_double, {{0, 0.0}, {1, 1.0}, {2, 4.0}, {3, 9.0}, {4, 16.0}});
    asof_timeline two;
    two.insert(yvo::timespec{0, 500'000'000});
    two.insert(yvo::timespec{1, 500'000'000});
    yvo::query::asof_join(strict_tag{}, *rational, two,
                          {interpolation_type::barycentric, interpolation_direction::none});
    expect_values(values_in<double>(*rational), {0.25, 2.25});

    // The later point at a repeated time plays no part in a curve.
    const struct
    {
        interpolation_type method;
        double want;
    } duplicates[] = {{interpolation_type::cubic, 2.0},
                      {interpolation_type::barycentric, 2.375},
                      {interpolation_type::constant, 5.0}};
    for (const auto & c : duplicates) {
        auto column =
            column_of<double>(yvo_query_result_double, {{10, 1.0}, {10, 5.0}, {20, 3.0}, {30, 2.0}});
        yvo::query::asof_join(strict_tag{}, *column, timeline_of({5, 10, 15, 35}),
                              {c.method, interpolation_direction::both});
        const auto & v = values_in<double>(*column);
        EXPECT_DOUBLE_EQ(v[0], 1.0);
        EXPECT_DOUBLE_EQ(v[1], 1.0);
        EXPECT_DOUBLE_EQ(v[2], c.want) << static_cast<int>(c.method);
        EXPECT_DOUBLE_EQ(v[3], 2.0);
    }
}

TEST(asof_strict, a_failed_curve_leaves_the_column_as_it_was)
{
    for (const auto method : {interpolation_type::cubic}) {
        auto column = column_of<double>(yvo_query_result_double, {{10, 1.0}, {10, 2.0}});
        expect_invalid_argument([&] {
            yvo::query::asof_join(strict_tag{}, *column, timeline_of({10}),
                                  {method, interpolation_direction::both});
        });
        EXPECT_EQ(seconds_in(*column), (std::vector<std::int64_t>{10, 10}));
        EXPECT_EQ(column->aggregation, yvo::aggregation_type::max);
    }
    // One point is enough for a barycentric curve of order 0.
    auto single = column_of<double>(yvo_query_result_double, {{10, 1.0}});
    yvo::query::asof_join(strict_tag{}, *single, timeline_of({5, 10, 15}),
                          {interpolation_type::barycentric, interpolation_direction::none});
    expect_values(values_in<double>(*single), {no_value, 1.0, no_value});
}

TEST(asof_strict, an_empty_timeline_empties_the_column_and_keeps_the_rest)
{
    auto column = column_of<double>(yvo_query_result_double, {{10, 1.0}});
    column->partial_results.emplace(yvo::timespec{10, 0}, yvo::aggregation::partial_result{});
    yvo::query::asof_join(strict_tag{}, *column, asof_timeline{}, {});
    EXPECT_EQ(column->size(), 0U);
    EXPECT_EQ(column->aggregation, yvo::aggregation_type::max);
    EXPECT_EQ(column->partial_results.size(), 1U);

    auto nulls = column_of<std::int64_t>(yvo_query_result_int64, {{10, null_int}});
    yvo::query::asof_join(strict_tag{}, *nulls, timeline_of({10, 10}),
                          {interpolation_type::cubic, interpolation_direction::both});
    expect_values(values_in<std::int64_t>(*nulls), {null_int, null_int});
}

TEST(asof_strict, copied_kinds_follow_the_step_rule)
{
    const auto v1 = yvo::make_shared_buffer(yvo::slice{reinterpret_cast<const std::uint8_t *>("1"), 1});
    const auto v2 = yvo::make_shared_buffer(yvo::slice{reinterpret_cast<const std::uint8_t *>("2"), 1});
    const auto v3 = yvo::make_shared_buffer(yvo::slice{reinterpret_cast<const std::uint8_t *>("3"), 1});
    const auto empty = std::make_shared<const yvo::buffer>();
    const struct
    {
        interpolation_direction direction;
        std::vector<yvo::shared_buffer> want;
    } cases[] = {{interpolation_direction::none, {nullptr, v1, v1, v2, v2, v3, nullptr}},
                 {interpolation_direction::both, {v1, v1, v1, v2, v2, v3, v3}}};
    // The empty blob at 15 is no known point: the row there takes v1.
    for (const auto method :
         {interpolation_type::constant, interpolation_type::linear, interpolation_type::cubic}) {
        for (const auto & c : cases) {
            auto column = column_of<yvo::shared_buffer>(yvo_query_result_blob,
                                                        {{10, v1}, {15, empty}, {20, v2}, {30, v3}});
            yvo::query::asof_join(strict_tag{}, *column, timeline_of({5, 10, 15, 20, 25, 30, 35}),
                                  {method, c.direction});
            const auto & got = values_in<yvo::shared_buffer>(*column);
            for (std::size_t i = 0; i < c.want.size(); ++i) {
                if (c.want[i] == nullptr)
                    EXPECT_TRUE(got[i] != nullptr && got[i]->empty()) << i;
                else
                    EXPECT_EQ(got[i], c.want[i]) << i;
            }
        }
    }

    // Runs of equal times pair with the rows in order.
    using times = yvo::timespec;
    auto run = column_of<times>(yvo_query_result_timestamp, {{10, {1, 0}}, {10, {2, 0}}, {20, {3, 0}}});
    yvo::query::asof_join(strict_tag{}, *run, timeline_of({10, 10, 10, 15}),
                          {interpolation_type::logarithmic, interpolation_direction::none});
    const auto & got = values_in<times>(*run);
    EXPECT_EQ(std::vector<times>(got.begin(), got.end()),
              (std::vector<times>{{1, 0}, {2, 0}, {2, 0}, {2, 0}}));

    auto last = column_of<times>(yvo_query_result_timestamp, {{10, {1, 0}}, {30, {2, 0}}, {30, {3, 0}}});
    yvo::query::asof_join(strict_tag{}, *last, timeline_of({30, 35}),
                          {interpolation_type::constant, interpolation_direction::forward});
    const auto & trailing = values_in<times>(*last);
    EXPECT_EQ(std::vector<times>(trailing.begin(), trailing.end()), (std::vector<times>{{2, 0}, {3, 0}}));
}

TEST(asof_full, keeps_the_column_rows_and_adds_the_timeline)
{
    const struct
    {
        std::initializer_list<std::int64_t> timeline;
        interpolation_direction direction;
        std::vector<std::int64_t> rows;
        std::vector<double> want;
    } cases[] = {{{10, 20}, interpolation_direction::none, {5, 10, 15, 20}, {5.0, 5.0, 15.0, no_value}},
                 {{10, 20}, interpolation_direction::forward, {5, 10, 15, 20}, {5.0, 5.0, 15.0, 15.0}},
                 {{1, 10}, interpolation_direction::forward, {1, 5, 10, 15}, {no_value, 5.0, 5.0, 15.0}},
                 {{1, 10}, interpolation_direction::both, {1, 5, 10, 15}, {5.0, 5.0, 5.0, 15.0}}};
    for (const auto & c : cases) {
        auto column = column_of<double>(yvo_query_result_double, {{5, 5.0}, {15, 15.0}});
        yvo::query::asof_join(full_tag{}, *column, timeline_of(c.timeline),
                              {interpolation_type::constant, c.direction});
        EXPECT_EQ(seconds_in(*column), c.rows);
        expect_values(values_in<double>(*column), c.want);
        EXPECT_EQ(column->aggregation, yvo::aggregation_type::none);
    }
}

TEST(asof_full, an_empty_timeline_leaves_the_column_unchanged)
{
    auto column = column_of<double>(yvo_query_result_double, {{5, 5.0}});
    column->partial_results.emplace(yvo::timespec{5, 0}, yvo::aggregation::partial_result{});
    yvo::query::asof_join(full_tag{}, *column, asof_timeline{}, {});
    EXPECT_EQ(column->size(), 1U);
    EXPECT_EQ(column->aggregation, yvo::aggregation_type::max);
    EXPECT_EQ(column->partial_results.size(), 1U);

    // A null row of the column keeps its row and is valued from its neighbours.
    auto gap = column_of<std::int64_t>(yvo_query_result_int64, {{10, 10}, {20, null_int}, {30, 30}});
    yvo::query::asof_join(full_tag{}, *gap, timeline_of({25}),
                          {interpolation_type::linear, interpolation_direction::none});
    EXPECT_EQ(seconds_in(*gap), (std::vector<std::int64_t>{10, 20, 25, 30}));
    expect_values(values_in<std::int64_t>(*gap), {10, 20, 25, 30});
}

// Every aligned row is valued from the column's known points, its rows whose
// value is not NULL, in both modes and by every method: a row without a value
// ends nothing, and in full mode it is valued like the timeline's rows.
TEST(asof_known_points, a_row_without_a_value_is_passed_over)
{
    using enum interpolation_direction;
    using enum interpolation_type;
    constexpr std::int64_t n = null_int;
    const std::vector<std::pair<std::int64_t, std::int64_t>> gap{{10, 1}, {20, n}, {30, 3}};
    const struct
    {
        const char * label;
        bool full;
        interpolation_spec how;
        std::vector<std::pair<std::int64_t, std::int64_t>> rows;
        std::initializer_list<std::int64_t> timeline;
        std::vector<std::int64_t> want;
    } cases[] = {
        {"strict, carried forward",
         false,
         {constant, forward},
         gap,
         {5, 10, 15, 20, 25, 30, 35},
         {n, 1, 1, 1, 1, 3, 3}},
        {"strict, both ways",
         false,
         {constant, both},
         gap,
         {5, 10, 15, 20, 25, 30, 35},
         {1, 1, 1, 1, 1, 3, 3}},
        {"full, the null row valued too", true, {constant, forward}, gap, {15, 25}, {1, 1, 1, 1, 3}},
        {"linear draws across a null row", false, {linear, forward}, gap, {15, 25, 35}, {2, 3, 3}},
        {"linear without a direction", false, {linear, none}, gap, {15, 35}, {2, n}},
        {"after the last known point",
         false,
         {linear, none},
         {{10, 10}, {20, 20}, {30, n}},
         {15, 25},
         {15, n}},
        {"forward past a last null row", false, {constant, forward}, {{10, 10}, {20, n}}, {15, 25}, {10, 10}},
        {"BACKWARD reaches the first known point",
         false,
         {constant, both},
         {{10, n}, {20, 2}},
         {5, 15, 25},
         {2, 2, 2}},
        {"a null row at a known point's time",
         true,
         {constant, forward},
         {{10, n}, {10, 5}},
         {10, 15},
         {5, 5, 5}},
        {"a null row after a known point of one time",
         false,
         {constant, forward},
         {{10, 5}, {10, n}},
         {10, 10, 10},
         {5, 5, 5}},
        {"only null rows", true, {constant, both}, {{10, n}, {20, n}}, {15}, {n, n, n}},
    };
    for (const auto & c : cases) {
        auto column = column_of<std::int64_t>(yvo_query_result_int64, c.rows);
        if (c.full)
            yvo::query::asof_join(full_tag{}, *column, timeline_of(c.timeline), c.how);
        else
            yvo::query::asof_join(strict_tag{}, *column, timeline_of(c.timeline), c.how);
        SCOPED_TRACE(c.label);
        expect_values(values_in<std::int64_t>(*column), c.want);
    }

    // A NaN double is the NULL of its kind: no known point either.
    auto doubles = column_of<double>(yvo_query_result_double, {{10, 1.5}, {20, no_value}});
    yvo::query::asof_join(strict_tag{}, *doubles, timeline_of({15, 25}), {constant, forward});
    expect_values(values_in<double>(*doubles), {1.5, 1.5});
}

TEST(asof_full, a_storage_that_does_not_match_its_kind_is_refused_untouched)
{
    auto column = column_of<double>(yvo_query_result_double, {{5, 5.0}});
    column->value_type = yvo_query_result_int64;
    EXPECT_THROW(yvo::query::asof_join(full_tag{}, *column, timeline_of({1}), {}), std::bad_variant_access);
    EXPECT_EQ(column->size(), 1U);
}

} // namespace YVO_FILE_ID

} // namespace asof_alignment_test
