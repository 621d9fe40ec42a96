// The ASOF stage: look-back points joining their raw columns, timelines
// rebuilt from the columns, the bucket timeline of FULL joins, the trimming
// after a LOOKBACK and the WHERE held back until after the join.

#include "finalize_columns.hpp"

#include "errors/api_exception.hpp"
#include "query/finalize/asof_raw_join.hpp"
#include "query/finalize/asof_stage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

using namespace test_support;

std::vector<std::int64_t> seconds_of(const asof_timeline & timeline)
{
    std::vector<std::int64_t> out;
    for (const auto & t : timeline)
        out.push_back(t.tv_sec);
    return out;
}

aggregation::partial_result point(std::int64_t t, auto value)
{
    return yvo::data_point<decltype(value)>{seconds(t), value, 1};
}

TEST(asof_stage, look_back_points_go_after_equal_times)
{
    finalize_statement s;
    const auto x = double_at({{5, 5.0}, {6, 6.0}});
    s.results.native_columns.emplace(key_of("a", "x"), x);
    auto & functions = s.results.lookback_results[yvo::make_alias("a")];
    functions[key_of("a", "x", aggregation_type::last)] = {point(5, 50.0), point(1, 1.0)};
    functions[key_of("a", "absent", aggregation_type::last)] = {point(1, 1.0)};

    EXPECT_EQ(detail::insert_lookback_points(s.results), yvo_e_ok);
    EXPECT_EQ(seconds_in(*x), (std::vector<std::int64_t>{1, 5, 5, 6}));
    EXPECT_EQ(values_in<double>(*x), (std::vector<double>{1.0, 5.0, 50.0, 6.0}));
}

TEST(asof_stage, a_look_back_point_of_another_kind_inserts_nothing)
{
    finalize_statement s;
    const auto x = double_at({{5, 5.0}});
    const auto i = int64_at({{5, 5}});
    s.results.native_columns.emplace(key_of("a", "x"), x);
    s.results.native_columns.emplace(key_of("a", "i"), i);
    auto & functions = s.results.lookback_results[yvo::make_alias("a")];
    functions[key_of("a", "i", aggregation_type::last)] = {point(1, std::int64_t{1})};
    functions[key_of("a", "x", aggregation_type::last)] = {point(1, std::int64_t{1})};

    EXPECT_EQ(detail::insert_lookback_points(s.results), yvo_e_internal_local);
    EXPECT_EQ(x->size(), 1u);
    EXPECT_EQ(i->size(), 1u);
}

TEST(asof_stage, a_tables_timeline_is_the_union_of_its_non_null_rows)
{
    finalize_statement s;
    s.results.native_columns.emplace(key_of("a", "x"), double_at({{1, 1.0}, {2, 2.0}, {2, 2.5}}));
    s.results.native_columns.emplace(key_of("a", "i", aggregation_type::count), int64_at({{2, 1}, {3, 1}}));
    s.results.native_columns.emplace(key_of("a", "n"),
                                     double_at({{9, std::numeric_limits<double>::quiet_NaN()}}));
    s.results.native_columns.emplace(
        key_of("a", "s"),
        column_at<shared_buffer>(yvo_query_result_string, {{8, make_shared_buffer(slice{})}}));
    s.results.native_columns.emplace(key_of("b", "x"), double_at({{7, 1.0}}));
    EXPECT_EQ(seconds_of(detail::merge_columns_timestamps(s.results, yvo::make_alias("a"))),
              (std::vector<std::int64_t>{1, 2, 2, 3}));
    EXPECT_TRUE(detail::merge_columns_timestamps(s.results, yvo::make_alias("c")).empty());
}

TEST(asof_stage, the_bucket_timeline_stops_before_each_range_end_and_is_bounded)
{
    const yvo::time::duration hour{0, 0, 0, 3600, 0};
    const yvo::time::interval_list ranges{{seconds(1800), seconds(7200)}, {seconds(3600), seconds(3601)}};
    EXPECT_EQ(seconds_of(detail::asof_bucket_timeline(ranges, hour, 100)),
              (std::vector<std::int64_t>{0, 3600, 3600}));

    const yvo::time::duration nanosecond{0, 0, 0, 0, 1};
    const yvo::time::interval_list day{{seconds(0), seconds(86400)}};
    try {
        (void)detail::asof_bucket_timeline(day, nanosecond, 1000);
        ADD_FAILURE() << "not refused";
    } catch (const yvo::api_exception & failure) {
        EXPECT_EQ(failure.code(), yvo_e_query_too_complex);
    }
}

TEST(asof_stage, trimming_keeps_the_rows_within_and_after_the_ranges)
{
    auto column = int64_at({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}});
    detail::trim_to_ranges(*column, {{seconds(1), seconds(2)}, {seconds(5), seconds(6)}});
    EXPECT_EQ(values_in<std::int64_t>(*column), (std::vector<std::int64_t>{1, 2, 5, 6, 7}));

    auto untouched = int64_at({{0, 0}});
    detail::trim_to_ranges(*untouched, {});
    EXPECT_EQ(untouched->size(), 1u);
}

// LEFT ASOF JOIN of a (x at 1, 2, 3) with b (y at 1.5, 2.5).
struct left_join : finalize_statement
{
    std::shared_ptr<timestamped_column> x = double_at({{1, 1.0}, {2, 2.0}, {3, 3.0}});
    std::shared_ptr<timestamped_column> y = double_at({{1, 15.0}, {2, 25.0}});

    left_join()
    {
        add_table("a");
        add_table("b");
        std::get<storage_of<double>>(y->storage).timestamps = {{1, 500'000'000}, {2, 500'000'000}};
        prepared.asof.join = join_type::left;
        prepared.asof.left.tables = {yvo::make_alias("a")};
        prepared.asof.right.tables = {yvo::make_alias("b")};
        prepared.asof.left.timestamps = {seconds(1), seconds(2), seconds(3)};
        prepared.asof.right.timestamps = {{1, 500'000'000}, {2, 500'000'000}};
        prepared.ranges = {{seconds(0), seconds(100)}};
        results.native_columns.emplace(key_of("a", "x"), x);
        results.native_columns.emplace(key_of("b", "y"), y);
    }
};

TEST(asof_stage, every_column_takes_the_left_timeline_and_the_held_back_where_filters_them_all)
{
    left_join s;
    s.prepared.qualified_post_join_where = make_condition(
        greater{}, conditional_expression{identifier{"a", "x"}}, conditional_expression{std::int64_t{1}});
    s.results.joined_where_evaluation = evaluation_type::evaluate;
    EXPECT_EQ(finalize_results_asof(s.results), yvo_e_ok);
    EXPECT_EQ(values_in<double>(*s.results.native_columns.at(key_of("a", "x"))),
              (std::vector<double>{2.0, 3.0}));
    const auto & y = *s.results.native_columns.at(key_of("b", "y"));
    EXPECT_EQ(seconds_in(y), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(values_in<double>(y), (std::vector<double>{15.0, 25.0}));
}

TEST(asof_stage, a_node_side_condition_rebuilds_the_left_timeline_from_the_columns)
{
    left_join s;
    // The nodes dropped the row at 2: the prepared timeline no longer fits.
    std::get<storage_of<double>>(s.x->storage) = {};
    std::get<storage_of<double>>(s.x->storage).push_back(seconds(1), 1.0);
    std::get<storage_of<double>>(s.x->storage).push_back(seconds(3), 3.0);
    s.results.where_evaluation = evaluation_type::evaluate;
    EXPECT_EQ(finalize_results_asof(s.results), yvo_e_ok);
    EXPECT_EQ(seconds_in(*s.results.native_columns.at(key_of("b", "y"))), (std::vector<std::int64_t>{1, 3}));
    // The prepared record is never changed.
    EXPECT_EQ(s.prepared.asof.left.timestamps.size(), 3u);
}

TEST(asof_stage, a_full_join_over_too_many_buckets_is_refused_before_any_column_changes)
{
    left_join s;
    s.prepared.asof.join = join_type::full;
    s.results.group_by.duration = yvo::time::duration{0, 0, 0, 0, 1};
    EXPECT_EQ(finalize_results_asof(s.results), yvo_e_query_too_complex);
    EXPECT_EQ(s.results.native_columns.at(key_of("b", "y"))->size(), 2u);
    EXPECT_EQ(s.results.native_columns.at(key_of("a", "x"))->size(), 3u);
}

TEST(asof_stage, unqualified_columns_of_different_kinds_leave_everything_as_it_was)
{
    left_join s;
    s.results.native_columns.emplace(key_of("a", "price"), double_at({{1, 1.0}}));
    s.results.native_columns.emplace(key_of("b", "price"), int64_at({{1, 1}}));
    s.add_item(expression{identifier{"price"}}, 0);
    EXPECT_EQ(finalize_results_asof(s.results), yvo_e_invalid_query);
    EXPECT_EQ(
        s.results.errors.messages.back(),
        "ASOF JOIN with unqualified columns does not work with columns of different types (see 'price').");
    EXPECT_EQ(s.results.native_columns.size(), 4u);
    EXPECT_EQ(s.prepared.client_functions.size(), 1u);
    EXPECT_EQ(s.y->size(), 2u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
