#include "grouping_support.hpp"

#include "errors/api_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace YVO_FILE_ID {

using grouping_support::at;
using grouping_support::bytes;
using grouping_support::clause_of;
using grouping_support::group_at;
using grouping_support::grouping;
using grouping_support::hours;
using grouping_support::make_column;
using yvo::aggregation_type;
using yvo::query::detail::raw_group;

constexpr std::int64_t int_null = std::numeric_limits<std::int64_t>::min();

// The key of one int64 key value, encoded as the grouping encodes it.
raw_group keyed(grouping & g, yvo::timespec bucket, std::int64_t key)
{
    yvo::aggregation::key_values values;
    values.emplace_back(key);
    yvo::aggregation::values_tuple tuple;
    EXPECT_EQ(tuple.set_values(g.arena, values), yvo::aggregation::values_tuple::encode_status::ok);
    return {bucket, tuple};
}

TEST(group_columns, plain_columns_keep_the_last_row_nulls_included)
{
    grouping g;
    g.value(make_column<std::int64_t>(yvo_query_result_int64, {{at(1), 1}, {at(2), 2}, {at(3), 3}}),
            aggregation_type::none);
    g.value(make_column<std::int64_t>(yvo_query_result_int64, {{at(1), 1}, {at(2), int_null}}),
            aggregation_type::none);
    const auto groups = g.run(clause_of(0));
    const auto & slots = group_at(groups, yvo::timespec::null());
    const auto & last = std::get<yvo::data_point<std::int64_t>>(slots.at(0).as_variant());
    EXPECT_EQ(last.value, 3);
    EXPECT_EQ(last.timestamp, at(3));
    EXPECT_EQ(last.count, 0u);
    EXPECT_EQ(std::get<yvo::data_point<std::int64_t>>(slots.at(1).as_variant()).value, int_null);
}

TEST(group_columns, array_accum_gathers_rows_in_order_with_nulls)
{
    grouping g;
    g.value(make_column<std::int64_t>(yvo_query_result_int64, {{at(4), 1}, {at(5), int_null}, {at(6), 3}}),
            aggregation_type::array_accum);
    g.value(make_column<yvo::shared_buffer>(yvo_query_result_blob, {{at(4), bytes("x")}, {at(5), bytes("")}}),
            aggregation_type::array_accum);
    const auto groups = g.run(clause_of(0));
    const auto & slots = group_at(groups, yvo::timespec::null());
    const auto & ints = std::get<yvo::data_array<std::int64_t>>(slots.at(0).as_variant());
    EXPECT_EQ(ints.timestamp, at(4));
    EXPECT_EQ(std::vector<std::int64_t>(ints.values->begin(), ints.values->end()),
              (std::vector<std::int64_t>{1, int_null, 3}));
    EXPECT_EQ(std::get<yvo::data_array<yvo::shared_buffer>>(slots.at(1).as_variant()).values->size(), 2u);
}

TEST(group_columns, array_columns_without_aggregation_or_gathered_again_end_invalid)
{
    auto arrays = std::make_shared<yvo::query::timestamped_column>(yvo_query_result_array_timestamp);
    std::get<yvo::detail::result_column_storage<yvo::query::result_array<yvo_timespec_t>>>(arrays->storage)
        .push_back(at(1), nullptr);
    for (auto type : {aggregation_type::none, aggregation_type::array_accum}) {
        grouping g;
        g.value(arrays, type);
        const auto groups = g.run(clause_of(0));
        EXPECT_EQ(group_at(groups, yvo::timespec::null()).at(0).index(), 2u);
    }
}

TEST(group_columns, keys_and_buckets_part_the_rows_and_later_columns_find_the_groups)
{
    grouping g;
    // Keys A, B, A in one bucket, then A in the next hour and back.
    const std::vector<yvo::timespec> times{at(10), at(20), at(30), at(3600), at(40)};
    std::vector<std::pair<yvo::timespec, double>> prices;
    std::vector<std::pair<yvo::timespec, std::int64_t>> counts, keys;
    const std::int64_t key_of[] = {1, 2, 1, 1, 1};
    for (std::size_t i = 0; i < times.size(); ++i) {
        prices.emplace_back(times[i], static_cast<double>(i + 1));
        counts.emplace_back(times[i], 1);
        keys.emplace_back(times[i], key_of[i]);
    }
    g.value(make_column<double>(yvo_query_result_double, prices), aggregation_type::sum);
    g.value(make_column<std::int64_t>(yvo_query_result_int64, counts), aggregation_type::count);
    g.key(make_column<std::int64_t>(yvo_query_result_int64, keys));
    const auto groups = g.run(clause_of(1, hours(1)));
    ASSERT_EQ(groups.size(), 3u);

    const auto & first_hour_a = groups.at(keyed(g, at(0), 1));
    EXPECT_EQ(std::get<yvo::aggregation::accumulation_result<double>>(first_hour_a[0].as_variant()).value,
              1.0 + 3.0 + 5.0);
    EXPECT_EQ(std::get<yvo::aggregation::count_result>(first_hour_a[1].as_variant()).count, 3u);
    EXPECT_EQ(
        std::get<yvo::aggregation::accumulation_result<double>>(groups.at(keyed(g, at(0), 2))[0].as_variant())
            .value,
        2.0);
    EXPECT_EQ(
        std::get<yvo::aggregation::count_result>(groups.at(keyed(g, at(3600), 1))[1].as_variant()).count, 1u);
}

TEST(group_columns, no_duration_no_key_one_group_per_table)
{
    grouping g;
    g.value(make_column<double>(yvo_query_result_double, {{at(1), 1.0}, {at(99999), 2.0}}),
            aggregation_type::max);
    const auto groups = g.run(clause_of(0));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(
        std::get<yvo::data_point<double>>(group_at(groups, yvo::timespec::null())[0].as_variant()).value,
        2.0);
}

TEST(group_columns, empty_columns_and_failures)
{
    grouping empty;
    empty.value(make_column<double>(yvo_query_result_double, {}), aggregation_type::sum);
    EXPECT_TRUE(empty.run(clause_of(0, {0, 0, 1, 1, 0})).empty());

    grouping none;
    EXPECT_TRUE(none.run(clause_of(0)).empty());

    grouping mixed;
    mixed.value(make_column<double>(yvo_query_result_double, {{at(1), 1.0}}), aggregation_type::sum);
    EXPECT_THROW(mixed.run(clause_of(0, {0, 0, 1, 1, 0})), std::runtime_error);

    grouping array_key;
    array_key.value(make_column<double>(yvo_query_result_double, {{at(1), 1.0}}), aggregation_type::sum);
    auto arrays = std::make_shared<yvo::query::timestamped_column>(yvo_query_result_array_blob);
    std::get<yvo::detail::result_column_storage<yvo::query::result_array<yvo_blob_t>>>(arrays->storage)
        .push_back(at(1), nullptr);
    array_key.key(arrays);
    EXPECT_THROW(array_key.run(clause_of(1)), yvo::api_exception);
}

} // namespace YVO_FILE_ID
