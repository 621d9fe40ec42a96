#include "client/support/log_capture.hpp"
#include "query/select/merge_aggregated.hpp"
#include "query/support/aggregation_replies.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace yvo::query::detail {
namespace YVO_FILE_ID {

using namespace yvo::protocol::ts;
using aggregation::partial_result;
using test_support::counted;
using test_support::reply_of;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

yvo::timespec at(std::int64_t s)
{
    return {s, 0};
}

native_function function(aggregation_type type, std::string column = "x")
{
    return {type, identifier{"t", std::move(column)}};
}

std::uint64_t count_of(const partial_result & result)
{
    return std::get<aggregation::count_result>(result.as_variant()).count;
}

template <typename Value>
const aggregated_result_ordered<Value> & map_of(const evaluate_aggregation_result & reply,
                                                const native_function & f)
{
    return std::get<aggregated_result_ordered<Value>>(reply.results.at(f));
}

class merge_aggregated : public ::testing::Test
{
  protected:
    std::vector<std::string> messages() { return log_.messages(); }

    client::test_support::log_capture log_{log::level::error};
};

TEST_F(merge_aggregated, counts_add_under_a_shared_key_and_other_keys_are_copied)
{
    const auto count = function(aggregation_type::count);
    using key = aggregated_result_key<std::monostate>;
    auto into = reply_of<std::monostate>(count, {{key{at(1)}, counted(3)}, {key{at(5)}, counted(1)}}, 10);
    auto from = reply_of<std::monostate>(
        count, {{key{at(1)}, counted(4)}, {key{at(3)}, counted(2)}, {key{at(9)}, counted(8)}}, 7);
    merge_aggregated_pair(into, std::move(from));
    const auto & merged = map_of<std::monostate>(into, count);
    std::vector<std::pair<std::int64_t, std::uint64_t>> seen;
    for (const auto & [k, v] : merged)
        seen.emplace_back(k.timestamp.tv_sec, count_of(v));
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 7}, {3, 2}, {5, 1}, {9, 8}}));
    EXPECT_EQ(into.count, 17u);
    EXPECT_EQ(from.count, 0u);
    EXPECT_TRUE(from.results.empty());
}

TEST_F(merge_aggregated, partial_results_combine_by_the_common_rule)
{
    using key = aggregated_result_key<std::monostate>;
    struct row
    {
        aggregation_type type;
        partial_result held;
        partial_result incoming;
        std::size_t index;
    };
    const partial_result empty{};
    const partial_result invalid{aggregation::invalid_result{}};
    const partial_result one{yvo::data_point<std::int64_t>{at(1), 1, 1}};
    const partial_result two{yvo::data_point<std::int64_t>{at(1), 2, 1}};
    const row rows[] = {
        {aggregation_type::count, counted(3), empty, 1},
        {aggregation_type::count, empty, counted(3), 1},
        {aggregation_type::count, counted(3), invalid, 2},
        {aggregation_type::none, one, one, 5},
        {aggregation_type::none, one, two, 2},
    };
    for (const row & r : rows) {
        const auto f = function(r.type);
        auto into = reply_of<std::monostate>(f, {{key{at(1)}, r.held}});
        merge_aggregated_pair(into, reply_of<std::monostate>(f, {{key{at(1)}, r.incoming}}));
        EXPECT_EQ(map_of<std::monostate>(into, f).begin()->second.index(), r.index)
            << static_cast<int>(r.type);
    }
    // Only the two different data points under none log, once.
    EXPECT_EQ(messages(), std::vector<std::string>{"different data point values while aggregating"});
}

TEST_F(merge_aggregated, arrays_accumulate_in_order)
{
    using key = aggregated_result_key<std::monostate>;
    const auto f = function(aggregation_type::array_accum);
    const auto array = [](std::initializer_list<std::int64_t> values) {
        yvo::data_array<std::int64_t> made;
        made.values = std::make_shared<yvo::data_array<std::int64_t>::values_type>(values);
        return partial_result{made};
    };
    auto into = reply_of<std::monostate>(f, {{key{at(1)}, array({1, 2})}});
    merge_aggregated_pair(into, reply_of<std::monostate>(f, {{key{at(1)}, array({3})}}));
    const auto & merged =
        std::get<yvo::data_array<std::int64_t>>(map_of<std::monostate>(into, f).begin()->second.as_variant());
    EXPECT_EQ(*merged.values, (yvo::data_array<std::int64_t>::values_type{1, 2, 3}));
}

TEST_F(merge_aggregated, byte_string_keys_order_as_unsigned_bytes_and_empty_equals_null)
{
    using key = aggregated_result_key<slice>;
    const auto f = function(aggregation_type::count);
    const std::string ab = "ab", abc = "abc", b = "b", high = "\x80";
    auto into = reply_of<slice>(f, {{key{at(1), slice{b}}, counted(1)},
                                    {key{at(1), slice{ab}}, counted(1)},
                                    {key{at(1), slice{}}, counted(1)}});
    const std::string nothing;
    merge_aggregated_pair(
        into, reply_of<slice>(f, {{key{at(1), slice{abc}}, counted(1)},
                                  {key{at(1), slice{high}}, counted(1)},
                                  {key{at(1), slice{nothing.data(), std::size_t{0}}}, counted(5)}}));
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    for (const auto & [k, v] : map_of<slice>(into, f))
        seen.emplace_back(std::string{k.value.as_string_view()}, count_of(v));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"", 6}, {"ab", 1}, {"abc", 1}, {"b", 1}, {"\x80", 1}}));
}

TEST_F(merge_aggregated, nan_keys_are_one_key_first_and_signed_zeros_one_key)
{
    using key = aggregated_result_key<double>;
    const auto f = function(aggregation_type::count);
    auto into = reply_of<double>(
        f, {{key{at(1), 1.0}, counted(1)}, {key{at(1), nan}, counted(1)}, {key{at(1), 0.0}, counted(1)}});
    merge_aggregated_pair(into, reply_of<double>(f, {{key{at(1), -nan}, counted(2)},
                                                     {key{at(1), -0.0}, counted(2)},
                                                     {key{at(1), -1.0}, counted(2)}}));
    const auto & merged = map_of<double>(into, f);
    ASSERT_EQ(merged.size(), 4u);
    auto it = merged.begin();
    EXPECT_TRUE(std::isnan(it->first.value));
    EXPECT_EQ(count_of(it->second), 3u);
    EXPECT_EQ((++it)->first.value, -1.0);
    EXPECT_EQ((++it)->first.value, 0.0);
    EXPECT_EQ(count_of(it->second), 3u);
    EXPECT_EQ((++it)->first.value, 1.0);
}

TEST_F(merge_aggregated, the_null_timestamp_sorts_first_and_tuples_by_raw_bytes)
{
    using key = aggregated_result_key<std::int64_t>;
    const auto f = function(aggregation_type::count);
    auto into = reply_of<std::int64_t>(f, {{key{at(-5), 9}, counted(1)}});
    merge_aggregated_pair(into, reply_of<std::int64_t>(f, {{key{yvo::timespec::null(), 100}, counted(1)}}));
    EXPECT_TRUE(map_of<std::int64_t>(into, f).begin()->first.timestamp.is_null());

    // Tuples of one int64 (14 bytes) come before a tuple of one timestamp (22 bytes).
    const std::uint8_t small_int[14] = {14, 0, 0, 0, 1, 2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    const std::uint8_t stamp[22] = {22, 0, 0, 0, 1, 5};
    using tuple_key = aggregated_result_key<aggregation::values_tuple>;
    auto tuples = reply_of<aggregation::values_tuple>(
        f, {{tuple_key{at(1), aggregation::values_tuple::view_written(stamp)}, counted(1)}});
    merge_aggregated_pair(
        tuples, reply_of<aggregation::values_tuple>(
                    f, {{tuple_key{at(1), aggregation::values_tuple::view_written(small_int)}, counted(1)}}));
    EXPECT_EQ(map_of<aggregation::values_tuple>(tuples, f).begin()->first.value.length(), 14u);
}

TEST_F(merge_aggregated, functions_of_one_side_pass_whole_and_mismatched_kinds_throw)
{
    const auto count = function(aggregation_type::count);
    const auto sum = function(aggregation_type::sum);
    auto into = reply_of<std::monostate>(count, {{{at(1)}, counted(1)}}, 2);
    merge_aggregated_pair(into, reply_of<slice>(sum, {{{at(1), slice{}}, counted(4)}}, 3));
    EXPECT_EQ(map_of<slice>(into, sum).size(), 1u);
    EXPECT_EQ(map_of<std::monostate>(into, count).size(), 1u);
    EXPECT_EQ(into.count, 5u);

    auto mismatched = reply_of<slice>(count, {{{at(1), slice{}}, counted(4)}}, 3);
    EXPECT_THROW(merge_aggregated_pair(into, std::move(mismatched)), std::bad_variant_access);
    EXPECT_EQ(into.count, 5u);
    EXPECT_EQ(mismatched.count, 3u);
    EXPECT_EQ(count_of(map_of<std::monostate>(into, count).begin()->second), 1u);

    // An empty source only adds its count.
    evaluate_aggregation_result nothing;
    nothing.count = 4;
    merge_aggregated_pair(into, std::move(nothing));
    EXPECT_EQ(into.count, 9u);
    EXPECT_EQ(map_of<std::monostate>(into, count).size(), 1u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::detail
