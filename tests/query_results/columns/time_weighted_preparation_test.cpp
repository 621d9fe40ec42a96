#include "column_test_support.hpp"

#include "query_results/columns/pair_statistics.hpp"
#include "query_results/columns/time_weighted_preparation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::aggregation::asof_time_weighted_results;

std::vector<yvo::time::interval> range(std::int64_t b, std::int64_t e)
{
    return {yvo::time::interval{at(b), at(e)}};
}

column_ptr stamps_of(const column_ptr & values)
{
    auto times = yvo::query::make_result_column(yvo_query_result_timestamp);
    auto & t = std::get<storage<yvo::timespec>>(times->storage);
    for (auto s : seconds_of(values))
        t.push_back(at(s), at(s));
    return times;
}

TEST(time_weighted_preparation, range_mode)
{
    const auto values = column_of<double>(0, {{4, 5.0}});
    const auto times = stamps_of(values);
    ASSERT_TRUE(asof_time_weighted_results(values->storage, times->storage, range(0, 10), {}));
    EXPECT_EQ(seconds_of(values), (std::vector<std::int64_t>{0, 4, 10}));
    const auto v = values_of<double>(values);
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[1], 5.0);
    EXPECT_EQ(v[2], 5.0);
    EXPECT_EQ(values_of<yvo::timespec>(times), (std::vector<yvo::timespec>{at(0), at(4), at(10)}));
    // The range's first point holds no value: from 0 to 4 nothing is known,
    // and the mean of the one value 5 is 5, not 5 x 6 / 10.
    const std::vector<double> t{0, 4, 10};
    EXPECT_EQ(yvo::aggregation::calculate_time_weighted_avg(v, t), 5.0);

    // The value held to the end is the last one known: a NULL row after it
    // does not end it.
    const auto late_null = column_of<double>(0, {{2, 3.0}, {5, null_double}});
    const auto late_null_times = stamps_of(late_null);
    ASSERT_TRUE(asof_time_weighted_results(late_null->storage, late_null_times->storage, range(0, 10), {}));
    const auto held_on = values_of<double>(late_null);
    ASSERT_EQ(held_on.size(), 4u);
    EXPECT_EQ(held_on[3], 3.0);
    EXPECT_EQ(yvo::aggregation::calculate_time_weighted_avg(held_on, std::vector<double>{0, 2, 5, 10}), 3.0);

    // Two ranges use the first begin and the last end; strings gain an empty
    // buffer at the begin and share their last buffer at the end.
    const auto texts = strings({"a", "b"});
    const auto text_times = stamps_of(texts);
    ASSERT_TRUE(asof_time_weighted_results(texts->storage, text_times->storage,
                                           {{at(0), at(3)}, {at(5), at(9)}}, {}));
    EXPECT_EQ(seconds_of(texts), (std::vector<std::int64_t>{0, 1, 2, 9}));
    EXPECT_EQ(texts_of(texts), (std::vector<std::string>{"", "a", "b", "b"}));
    const auto & held = values_of<yvo::shared_buffer>(texts);
    EXPECT_EQ(held[2].get(), held[3].get());

    // The whole time and empty columns change nothing.
    const auto whole = ints({1});
    const auto whole_times = stamps_of(whole);
    ASSERT_TRUE(asof_time_weighted_results(whole->storage, whole_times->storage, range(0, 95617584000), {}));
    EXPECT_EQ(whole->size(), 1u);
    const auto empty = ints({});
    const auto empty_times = stamps_of(empty);
    ASSERT_TRUE(asof_time_weighted_results(empty->storage, empty_times->storage, range(0, 5), {}));
    EXPECT_EQ(empty->size(), 0u);
}

TEST(time_weighted_preparation, mismatched_columns_stay_unchanged)
{
    const auto values = ints({1, 2});
    const auto short_times = stamps_of(ints({1}));
    EXPECT_FALSE(asof_time_weighted_results(values->storage, short_times->storage, range(0, 5), {}));
    const auto wrong_kind = ints({1, 2});
    EXPECT_FALSE(asof_time_weighted_results(values->storage, wrong_kind->storage, range(0, 5), {}));
    EXPECT_FALSE(asof_time_weighted_results(values->storage, stamps_of(values)->storage, {}, {}));
    EXPECT_EQ(values_of<std::int64_t>(values), (std::vector<std::int64_t>{1, 2}));
}

TEST(time_weighted_preparation, bucket_mode)
{
    using array = std::vector<double>;
    auto values = yvo::query::make_result_column(yvo_query_result_array_double);
    auto times = yvo::query::make_result_column(yvo_query_result_array_timestamp);
    auto & v = std::get<storage<yvo::query::result_array<double>>>(values->storage);
    auto & t = std::get<storage<yvo::query::result_array<yvo_timespec_t>>>(times->storage);
    const std::vector<array> buckets{{1, 2}, {null_double, 7}, {}, {null_double}};
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        const std::int64_t start = 10 * static_cast<std::int64_t>(i);
        v.push_back(at(start), std::make_shared<const array>(buckets[i]));
        std::vector<yvo_timespec_t> stamps;
        for (std::size_t k = 0; k < buckets[i].size(); ++k)
            stamps.push_back({start + 1 + static_cast<std::int64_t>(k), 0});
        t.push_back(at(start), std::make_shared<const std::vector<yvo_timespec_t>>(stamps));
    }
    yvo::time::duration width{};
    width.seconds = 10;
    ASSERT_TRUE(asof_time_weighted_results(values->storage, times->storage, range(0, 5), width));
    auto text = [](const array & a) {
        std::string out;
        for (double d : a)
            out += std::isnan(d) ? "N " : std::to_string(static_cast<int>(d)) + " ";
        return out;
    };
    EXPECT_EQ(text(*v.values[0]), "N 1 2 2 ");
    EXPECT_EQ(text(*v.values[1]), "2 N 7 7 ");
    EXPECT_TRUE(v.values[2]->empty());
    EXPECT_EQ(text(*v.values[3]), "7 N 7 ");
    ASSERT_EQ(t.values[1]->size(), 4u);
    EXPECT_EQ(t.values[1]->front().tv_sec, 10);
    EXPECT_EQ(t.values[1]->back().tv_sec, 20);
}

column_ptr double_array_points(const std::vector<std::vector<double>> & groups,
                               const std::vector<std::int64_t> & starts)
{
    auto values = yvo::query::make_result_column(yvo_query_result_array_double);
    auto & v = std::get<storage<yvo::query::result_array<double>>>(values->storage);
    for (std::size_t i = 0; i < groups.size(); ++i)
        v.push_back(at(starts[i]), std::make_shared<const std::vector<double>>(groups[i]));
    return values;
}

column_ptr time_array_points(const std::vector<std::vector<std::int64_t>> & groups,
                             const std::vector<std::int64_t> & starts)
{
    auto times = yvo::query::make_result_column(yvo_query_result_array_timestamp);
    auto & t = std::get<storage<yvo::query::result_array<yvo_timespec_t>>>(times->storage);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        std::vector<yvo_timespec_t> stamps;
        for (const std::int64_t s : groups[i])
            stamps.push_back({s, 0});
        t.push_back(at(starts[i]), std::make_shared<const std::vector<yvo_timespec_t>>(stamps));
    }
    return times;
}

std::vector<double> group_values(const column_ptr & values, std::size_t i)
{
    return *std::get<storage<yvo::query::result_array<double>>>(values->storage).values[i];
}

std::vector<std::int64_t> group_seconds(const column_ptr & times, std::size_t i)
{
    std::vector<std::int64_t> out;
    for (const auto & t :
         *std::get<storage<yvo::query::result_array<yvo_timespec_t>>>(times->storage).values[i])
        out.push_back(t.tv_sec);
    return out;
}

// Buckets of two keys, in the order grouping lays them out (by bucket, then
// key): each key's bucket starts with that key's last value, not with the
// other key's, which stood just before it.
TEST(time_weighted_preparation, bucket_mode_carries_within_a_key)
{
    const std::vector<std::int64_t> starts{0, 0, 10, 10};
    const auto values = double_array_points({{1}, {5}, {null_double, 2}, {7}}, starts);
    const auto times = time_array_points({{1}, {3}, {12, 14}, {16}}, starts);
    yvo::time::duration width{};
    width.seconds = 10;
    const std::vector<std::size_t> keys{0, 1, 0, 1};
    ASSERT_TRUE(asof_time_weighted_results(values->storage, times->storage, range(0, 20), width, keys));
    EXPECT_EQ(group_values(values, 2)[0], 1.0);
    EXPECT_EQ(group_values(values, 3)[0], 5.0);
    EXPECT_EQ(group_seconds(times, 3), (std::vector<std::int64_t>{10, 16, 20}));
    // Key 1's second bucket: 5 from 10 to 16, then 7 to 20.
    EXPECT_DOUBLE_EQ(yvo::aggregation::calculate_time_weighted_avg(group_values(values, 3),
                                                                   std::vector<double>{10, 16, 20}),
                     (5.0 * 6 + 7.0 * 4) / 10);
}

// Groups of a key alone carry nothing: over the whole time they are left as
// they are, and over a range each covers it from its first value on.
TEST(time_weighted_preparation, key_groups_cover_the_range)
{
    const std::vector<std::int64_t> starts{0, 0};
    const auto whole = double_array_points({{1, 3}, {null_double, 5}}, starts);
    const auto whole_times = time_array_points({{2, 4}, {3, 6}}, starts);
    ASSERT_TRUE(asof_time_weighted_results(whole->storage, whole_times->storage, range(0, 95617584000), {}));
    EXPECT_EQ(group_values(whole, 0), (std::vector<double>{1, 3}));
    EXPECT_EQ(group_seconds(whole_times, 1), (std::vector<std::int64_t>{3, 6}));

    const auto ranged = double_array_points({{1, 3}, {null_double, 5}}, starts);
    const auto ranged_times = time_array_points({{2, 4}, {3, 6}}, starts);
    ASSERT_TRUE(asof_time_weighted_results(ranged->storage, ranged_times->storage, range(0, 10), {}));
    EXPECT_EQ(group_seconds(ranged_times, 0), (std::vector<std::int64_t>{0, 2, 4, 10}));
    const auto first = group_values(ranged, 0);
    EXPECT_TRUE(std::isnan(first[0]));
    EXPECT_EQ(first[3], 3.0);
    EXPECT_DOUBLE_EQ(yvo::aggregation::calculate_time_weighted_avg(first, std::vector<double>{0, 2, 4, 10}),
                     (1.0 * 2 + 3.0 * 6) / 8);
    EXPECT_EQ(group_values(ranged, 1).back(), 5.0);
}

} // namespace YVO_FILE_ID
