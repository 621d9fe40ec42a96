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
    const std::vector<double> t{0, 4, 10};
    EXPECT_EQ(yvo::aggregation::calculate_time_weighted_avg(v, t), 5.0 * 6 / 10);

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

} // namespace YVO_FILE_ID
