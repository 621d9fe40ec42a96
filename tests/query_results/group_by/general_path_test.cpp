#include "grouping_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using grouping_support::at;
using grouping_support::bytes;
using grouping_support::clause_of;
using grouping_support::group_at;
using grouping_support::grouping;
using grouping_support::make_column;
using yvo::aggregation_type;
using yvo::aggregation::partial_result;

using time_rows = std::vector<std::pair<yvo::timespec, yvo::timespec>>;

// The one group of a clause without duration nor keys, for one timestamp
// column under one aggregation.
partial_result fold_times(const time_rows & rows, aggregation_type type)
{
    grouping g;
    g.value(make_column<yvo::timespec>(yvo_query_result_timestamp, rows), type);
    const auto groups = g.run(clause_of(0));
    EXPECT_EQ(groups.size(), 1u);
    return group_at(groups, yvo::timespec::null()).at(0);
}

using point = yvo::data_point<yvo::timespec>;

void expect_point(const partial_result & result, yvo::timespec t, yvo::timespec v, std::uint64_t count)
{
    const auto * p = std::get_if<point>(&result.as_variant());
    ASSERT_NE(p, nullptr) << result.index();
    EXPECT_EQ(p->timestamp, t);
    EXPECT_EQ(p->value, v);
    EXPECT_EQ(p->count, count);
}

TEST(group_by_general, timestamp_extremes_keep_the_first_of_equal_values)
{
    expect_point(fold_times({{at(1), at(5)}, {at(2), at(3)}, {at(3), at(3)}}, aggregation_type::min), at(2),
                 at(3), 3);
    expect_point(fold_times({{at(1), at(3)}, {at(2), at(5)}, {at(3), at(5)}}, aggregation_type::max), at(2),
                 at(5), 3);
    expect_point(fold_times({{at(1), at(-7)}, {at(2), at(5)}}, aggregation_type::abs_min), at(2), at(5), 2);
    expect_point(fold_times({{at(1), at(-7)}, {at(2), at(5)}}, aggregation_type::abs_max), at(1), at(-7), 2);
    // The .$timestamp forms fold the same points.
    expect_point(fold_times({{at(1), at(5)}, {at(2), at(3)}}, aggregation_type::min_timestamp), at(2), at(3),
                 2);
}

TEST(group_by_general, timestamp_first_and_last_on_equal_row_times)
{
    expect_point(fold_times({{at(1), at(10)}, {at(1), at(20)}}, aggregation_type::first), at(1), at(10), 1);
    expect_point(fold_times({{at(1), at(10)}, {at(1), at(20)}}, aggregation_type::last), at(1), at(20), 1);
    // Falling row times: last keeps the greatest, first the least.
    expect_point(fold_times({{at(3), at(30)}, {at(2), at(20)}}, aggregation_type::last), at(3), at(30), 1);
    expect_point(fold_times({{at(3), at(30)}, {at(2), at(20)}}, aggregation_type::first), at(2), at(20), 1);
}

TEST(group_by_general, timestamp_counts_changes_and_histograms)
{
    const time_rows rows{{at(1), at(100)},
                         {at(2), at(100)},
                         {at(3), at(200)},
                         {at(4), at(100)},
                         {at(5), yvo::timespec::null()}};
    const partial_result counted = fold_times(rows, aggregation_type::count);
    EXPECT_EQ(std::get<yvo::aggregation::count_result>(counted.as_variant()).count, 4u);

    const auto changes = std::get<yvo::aggregation::adjacent_count_result<yvo::timespec>>(
        fold_times(rows, aggregation_type::adjacent_count).as_variant());
    EXPECT_EQ(changes.count, 4u);
    EXPECT_EQ(changes.adjacent_count, 2u);
    EXPECT_EQ(changes.first, at(100));
    EXPECT_EQ(changes.last, at(100));
    EXPECT_EQ(changes.first_timestamp, at(1));

    const auto map = std::get<yvo::frequency_map<yvo::timespec>>(
        fold_times(rows, aggregation_type::histogram).as_variant());
    EXPECT_EQ(map.counts.size(), 2u);
    EXPECT_EQ(map.counts.at(at(100)), 3u);
    EXPECT_EQ(map.counts.at(at(200)), 1u);
}

TEST(group_by_general, refused_and_null_timestamp_rows)
{
    const time_rows nulls{{at(1), yvo::timespec::null()}, {at(2), yvo::timespec::null()}};
    // A refused aggregator makes every reached group invalid, NULLs included.
    for (auto type : {aggregation_type::sum, aggregation_type::spread, aggregation_type::tdigest,
                      aggregation_type::sample_variance})
        EXPECT_EQ(fold_times(nulls, type).index(), 2u) << static_cast<int>(type);
    // An accepted one leaves a group of NULLs empty, the invalid aggregator too.
    for (auto type : {aggregation_type::first, aggregation_type::last, aggregation_type::min,
                      aggregation_type::max, aggregation_type::count, aggregation_type::adjacent_count,
                      aggregation_type::histogram, aggregation_type::covariance})
        EXPECT_EQ(fold_times(nulls, type).index(), 0u) << static_cast<int>(type);
    EXPECT_EQ(fold_times({{at(1), at(5)}}, aggregation_type::covariance).index(), 2u);
}

using blob_rows = std::vector<std::pair<yvo::timespec, yvo::shared_buffer>>;

partial_result fold_blobs(const blob_rows & rows, aggregation_type type,
                          yvo_query_result_value_type_t kind = yvo_query_result_blob)
{
    grouping g;
    g.value(make_column<yvo::shared_buffer>(kind, rows), type);
    const auto groups = g.run(clause_of(0));
    return group_at(groups, yvo::timespec::null()).at(0);
}

std::string text_of(const yvo::shared_buffer & b)
{
    return b ? std::string(b->begin(), b->end()) : std::string{};
}

TEST(group_by_general, empty_blobs_and_strings_are_null)
{
    const blob_rows rows{{at(1), bytes("A")}, {at(2), bytes("")}, {at(3), bytes("B")}, {at(4), nullptr}};
    EXPECT_EQ(std::get<yvo::aggregation::count_result>(fold_blobs(rows, aggregation_type::count).as_variant())
                  .count,
              2u);
    const auto first = std::get<yvo::data_point<yvo::shared_buffer>>(
        fold_blobs({{at(1), bytes("")}, {at(2), bytes("X")}}, aggregation_type::first,
                   yvo_query_result_string)
            .as_variant());
    EXPECT_EQ(text_of(first.value), "X");
    EXPECT_EQ(first.timestamp, at(2));
    EXPECT_EQ(fold_blobs({{at(1), bytes("")}}, aggregation_type::histogram).index(), 0u);
}

TEST(group_by_general, blob_changes_compare_bytes_not_buffers)
{
    // "A", "A", "B" each in a buffer of its own: one change.
    const auto separate = std::get<yvo::aggregation::adjacent_count_result<yvo::shared_buffer>>(
        fold_blobs({{at(1), bytes("A")}, {at(2), bytes("A")}, {at(3), bytes("B")}},
                   aggregation_type::adjacent_count)
            .as_variant());
    EXPECT_EQ(separate.count, 3u);
    EXPECT_EQ(separate.adjacent_count, 1u);
    EXPECT_EQ(text_of(separate.first), "A");
    EXPECT_EQ(text_of(separate.last), "B");

    const auto map = std::get<yvo::frequency_map<yvo::shared_buffer>>(
        fold_blobs({{at(1), bytes("A")}, {at(2), bytes("B")}, {at(3), bytes("A")}},
                   aggregation_type::distinct_count)
            .as_variant());
    EXPECT_EQ(map.counts.size(), 2u);
    EXPECT_EQ(map.counts.at(bytes("A")), 2u);
}

TEST(group_by_general, blobs_are_never_ordered_nor_summed)
{
    for (auto type : {aggregation_type::min, aggregation_type::max, aggregation_type::abs_min,
                      aggregation_type::sum, aggregation_type::tdigest})
        EXPECT_EQ(fold_blobs({{at(1), bytes("")}}, type).index(), 2u) << static_cast<int>(type);
    const auto last = std::get<yvo::data_point<yvo::shared_buffer>>(
        fold_blobs({{at(1), bytes("a")}, {at(1), bytes("b")}}, aggregation_type::last).as_variant());
    EXPECT_EQ(text_of(last.value), "b");
}

TEST(group_by_general, array_columns_leave_every_reached_group_invalid)
{
    auto arrays = std::make_shared<yvo::query::timestamped_column>(yvo_query_result_array_int64);
    auto & storage =
        std::get<yvo::detail::result_column_storage<yvo::query::result_array<std::int64_t>>>(arrays->storage);
    storage.push_back(at(1),
                      std::make_shared<const std::vector<std::int64_t>>(std::vector<std::int64_t>{1, 2}));
    storage.push_back(at(2), nullptr);
    storage.push_back(at(7200), std::make_shared<const std::vector<std::int64_t>>());
    for (auto type :
         {aggregation_type::count, aggregation_type::first, aggregation_type::sum, aggregation_type::min}) {
        grouping g;
        g.value(arrays, type);
        g.value(make_column<double>(yvo_query_result_double, {}), aggregation_type::sum);
        const auto groups = g.run(clause_of(0, grouping_support::hours(1)));
        ASSERT_EQ(groups.size(), 2u);
        for (const auto & [group, slots] : groups) {
            EXPECT_EQ(slots.at(0).index(), 2u);
            EXPECT_EQ(slots.at(1).index(), 0u);
        }
    }
}

} // namespace YVO_FILE_ID
