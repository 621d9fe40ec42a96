#include "window_test_support.hpp"

#include "query_results/window/window_frame.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::aggregation_type;
using yvo::query::resolve_frame_spec;
using yvo::query::window_frame;
using duration = yvo::time::duration;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

TEST(window_frame, resolves_each_bound_kind)
{
    const yvo::timespec row{1'000, 5};
    const yvo::timespec absolute{900, 0};
    struct bound_case
    {
        const char * label;
        range_clause::frame_bound begin;
        range_clause::frame_bound end;
        window_frame expected;
    };
    const std::vector<bound_case> cases = {
        {"unbounded", std::monostate{}, std::monostate{}, {yvo::timespec::null(), {95'617'584'000, 0}}},
        {"row itself", range_clause::timestamp_offset{}, range_clause::timestamp_offset{}, {row, row}},
        {"row offsets",
         range_clause::timestamp_offset{duration{.seconds = -10}},
         range_clause::timestamp_offset{duration{.nanoseconds = 7}},
         {{990, 5}, {1'000, 12}}},
        {"absolute", absolute, row, {absolute, row}},
        {"end measured from the start",
         range_clause::timestamp_offset{},
         duration{.seconds = 3600},
         {row, {4'600, 5}}},
        {"end before start is empty", range_clause::timestamp_offset{}, absolute, {row, absolute}},
        {"bare start from the earliest instant",
         duration{},
         std::monostate{},
         {{min64, 0}, {95'617'584'000, 0}}},
    };
    for (const auto & c : cases) {
        range_clause clause;
        clause.begin = c.begin;
        clause.end = c.end;
        EXPECT_EQ(resolve_frame_spec(clause, row), c.expected) << c.label;
    }
    range_clause backwards;
    backwards.begin = range_clause::timestamp_offset{};
    backwards.end = absolute;
    EXPECT_TRUE(resolve_frame_spec(backwards, row).empty());
}

// Every unit of a duration moves the bound, not only the largest one.
TEST(window_frame, adds_every_unit_of_a_duration)
{
    const yvo::timespec row{86'400 * 10, 0};
    range_clause clause;
    clause.begin = range_clause::timestamp_offset{};
    clause.end = range_clause::timestamp_offset{duration{.days = 1, .seconds = 12 * 3600}};
    EXPECT_EQ(resolve_frame_spec(clause, row).upper, (yvo::timespec{86'400 * 10 + 36 * 3600, 0}));

    // 2024-01-31 + 1 month 1 day: the month first (to the end of February),
    // then the day.
    const yvo::timespec january_31{1'706'659'200, 0};
    EXPECT_EQ(yvo::query::add_calendar_duration(january_31, duration{.months = 1, .days = 1}),
              (yvo::timespec{1'709'251'200, 0}));
}

std::vector<std::int64_t> counts(const column_ptr & column)
{
    return values_of<std::int64_t>(column);
}

TEST(window_frame, counts_the_rows_of_each_frame)
{
    const auto one_second = around_row(seconds_of_duration(1));
    struct frame_case
    {
        const char * label;
        std::vector<yvo::timespec> times;
        range_clause frame;
        std::vector<std::int64_t> expected;
    };
    const std::vector<frame_case> cases = {
        {"sliding second", {at(1), at(2), at(3)}, one_second, {1, 2, 2}},
        {"equal stamps share a frame", {at(1), at(1), at(2)}, one_second, {2, 2, 3}},
        {"a bound is inside, one ns past it outside",
         {at_ns(1, 0), at_ns(2, 0), at_ns(2, 1)},
         one_second,
         {1, 2, 2}},
        {"whole partition", {at(1), at(2), at(3)}, range_clause{}, {3, 3, 3}},
        {"after 5000-01-01 left out",
         {at(1), at(95'617'584'000), at(95'617'584'001)},
         range_clause{},
         {2, 2, 2}},
        {"no rows", {}, one_second, {}},
    };
    for (const auto & c : cases) {
        const auto column =
            stamped<double>(yvo_query_result_double, c.times, std::vector<double>(c.times.size(), 1.0));
        const auto out = window(aggregation_type::count, column, c.frame);
        EXPECT_EQ(counts(out), c.expected) << c.label;
        std::vector<yvo::timespec> stamps;
        for (const auto & t : std::get<storage<std::int64_t>>(out->storage).timestamps)
            stamps.push_back(t);
        EXPECT_EQ(stamps, c.times) << c.label;
    }
}

// Rows whose frames are equal share the one fold: their arrays are one
// vector. The next frame gets a vector of its own.
TEST(window_frame, rows_of_one_frame_share_their_fold)
{
    const auto column = stamped<double>(yvo_query_result_double, {at(1), at(1), at(2)}, {1.5, 2.5, 3.5});
    const auto out = window(aggregation_type::array_accum, column, around_row(seconds_of_duration(0)));
    const auto partials = partials_of(out);
    ASSERT_EQ(partials.size(), 3u);
    using array = yvo::data_array<double>;
    EXPECT_EQ(std::get<array>(partials[0]).values.get(), std::get<array>(partials[1]).values.get());
    EXPECT_NE(std::get<array>(partials[1]).values.get(), std::get<array>(partials[2]).values.get());
    EXPECT_EQ(*std::get<array>(partials[2]).values, (array::values_type{3.5}));
}

// An empty frame gets the empty result and leaves the last fold for the
// rows after it; a first frame of [null, null] is folded like any other.
TEST(window_frame, empty_frames_and_the_first_frame)
{
    range_clause until_fixed;
    until_fixed.begin = std::monostate{};
    until_fixed.end = yvo::timespec{2, 0};
    const auto column = stamped<std::int64_t>(yvo_query_result_int64, {at(1), at(2), at(3)}, {10, 20, 30});
    EXPECT_EQ(counts(window(aggregation_type::count, column, until_fixed)),
              (std::vector<std::int64_t>{2, 2, 2}));

    range_clause behind_fixed;
    behind_fixed.begin = range_clause::timestamp_offset{};
    behind_fixed.end = yvo::timespec{2, 0};
    const auto sums = window(aggregation_type::sum, column, behind_fixed);
    const auto got = values_of<std::int64_t>(sums);
    EXPECT_EQ(got, (std::vector<std::int64_t>{30, 20, null_int}));

    range_clause up_to_row;
    up_to_row.end = range_clause::timestamp_offset{};
    const auto nulls = stamped<std::int64_t>(yvo_query_result_int64, {yvo::timespec::null()}, {4});
    EXPECT_EQ(counts(window(aggregation_type::count, nulls, up_to_row)), (std::vector<std::int64_t>{1}));
}

// The kernel takes a partition's rows in ascending time; debug builds stop
// on rows that are not.
TEST(window_frame_death, rows_out_of_time_order_stop_debug_builds)
{
    const auto column = stamped<double>(yvo_query_result_double, {at(2), at(1)}, {1.0, 2.0});
    EXPECT_DEBUG_DEATH(window(aggregation_type::count, column), "");
}

} // namespace YVO_FILE_ID
