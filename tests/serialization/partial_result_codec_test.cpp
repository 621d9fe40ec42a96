#include "log_capture.hpp"
#include "serialization/aggregation/partial_result_codec.hpp"
#include "wire_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

using aggregation::partial_result;
using serialization::error;

boost::system::error_code decode(const bytes & wire, partial_result & result,
                                 std::size_t * consumed = nullptr)
{
    return decode_from(wire, result, consumed);
}

template <typename Alternative> const Alternative & as(const partial_result & result)
{
    return std::get<Alternative>(result.as_variant());
}

TEST(partial_result_codec, empty_and_invalid_take_one_byte)
{
    for (std::uint8_t index : {0, 2}) {
        partial_result result{aggregation::count_result{9}};
        std::size_t consumed = 0;
        EXPECT_FALSE(decode(bytes{index, 0x55}, result, &consumed));
        EXPECT_EQ(result.index(), index);
        EXPECT_EQ(consumed, 1u);
    }
}

TEST(partial_result_codec, count_result)
{
    partial_result result;
    ASSERT_FALSE(decode({0x01, 0x05}, result));
    EXPECT_EQ(as<aggregation::count_result>(result).count, 5u);
    EXPECT_EQ(decode({0x01}, result), error::truncated_input);
}

TEST(partial_result_codec, double_accumulation)
{
    const bytes wire{0x0A, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
    partial_result result;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode(wire, result, &consumed));
    const auto & sum = as<aggregation::accumulation_result<double>>(result);
    EXPECT_EQ(sum.count, 3u);
    EXPECT_EQ(sum.value, 1.5);
    EXPECT_EQ(consumed, 10u);
}

TEST(partial_result_codec, undefined_index_keeps_the_previous_alternative)
{
    log_capture capture;
    for (std::uint8_t index : {40, 255}) {
        partial_result result{aggregation::count_result{7}};
        EXPECT_EQ(decode({index}, result), error::inconsistent_result);
        EXPECT_EQ(as<aggregation::count_result>(result).count, 7u);
    }
    EXPECT_THAT(capture.messages(), ::testing::Contains("cannot deserialize variant: index 40 is undefined"));
    EXPECT_THAT(capture.messages(),
                ::testing::Contains("cannot deserialize variant: index 255 is undefined"));
}

TEST(partial_result_codec, missing_index_is_truncated)
{
    partial_result result;
    EXPECT_EQ(decode({}, result), error::truncated_input);
}

TEST(partial_result_codec, timestamp_change_count_reads_varints)
{
    const bytes wire{18, 2, 10, 0, 20, 0, 10, 0, 1};
    partial_result result;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode(wire, result, &consumed));
    EXPECT_EQ(consumed, 9u);
    const auto & changes = as<aggregation::adjacent_count_result<yvo::timespec>>(result);
    EXPECT_EQ(changes.count, 2u);
    EXPECT_EQ(changes.first, (yvo::timespec{10, 0}));
    EXPECT_EQ(changes.last, (yvo::timespec{20, 0}));
    EXPECT_EQ(changes.first_timestamp, (yvo::timespec{10, 0}));
    EXPECT_EQ(changes.adjacent_count, 1u);

    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        const bytes shorter(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(decode(shorter, result), error::truncated_input) << cut;
    }
}

TEST(partial_result_codec, data_array_carries_its_timestamp_only)
{
    const bytes wire =
        concat({{31}, fixed(std::int64_t{11}), fixed(std::int64_t{22}), fixed(std::int64_t{33})});
    partial_result result;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode(wire, result, &consumed));
    EXPECT_EQ(consumed, 25u);
    const auto & array = as<yvo::data_array<double>>(result);
    EXPECT_EQ(array.timestamp, (yvo::timespec{11, 22}));
    // A decoded array holds no values, so it counts none.
    EXPECT_EQ(array.values, nullptr);
    EXPECT_EQ(aggregation::get_count(result), 0u);
    EXPECT_EQ(array.converted.index(), 0u);
    EXPECT_EQ(std::get<0>(array.converted), nullptr);

    const bytes short_wire(wire.begin(), wire.begin() + 17);
    EXPECT_EQ(decode(short_wire, result), error::truncated_input);
}

TEST(partial_result_codec, tdigest)
{
    const bytes wire = concat({{39}, varint(100), varint(2), fixed(1.0), varint(3), fixed(2.0), varint(1)});
    partial_result result;
    ASSERT_FALSE(decode(wire, result));
    const auto & digest = as<yvo::tdigest>(result);
    EXPECT_EQ(digest.compression, 100u);
    ASSERT_EQ(digest.centroids.size(), 2u);
    EXPECT_EQ(digest.centroids[0].mean, 1.0);
    EXPECT_EQ(digest.centroids[0].count, 3u);
    EXPECT_EQ(digest.centroids[1].mean, 2.0);
    EXPECT_EQ(digest.centroids[1].count, 1u);

    partial_result refused;
    EXPECT_EQ(decode(concat({{39}, varint(100), varint(21), {0, 0}}), refused), error::truncated_input);
    EXPECT_TRUE(as<yvo::tdigest>(refused).centroids.empty());

    // Without a compression a digest has no scale to be compressed by.
    EXPECT_EQ(decode(concat({{39}, varint(0), varint(1), fixed(1.0), varint(1)}), refused),
              error::unexpected_byte);
}

TEST(partial_result_codec, shared_buffer_markers)
{
    partial_result result;
    ASSERT_FALSE(decode({9, 1, 0x04, 2, 'h', 'i'}, result));
    const auto & accumulated = as<aggregation::accumulation_result<yvo::shared_buffer>>(result);
    ASSERT_NE(accumulated.value, nullptr);
    EXPECT_EQ(accumulated.value->view().as_string_view(), "hi");

    ASSERT_FALSE(decode({13, 1, 0x80}, result));
    EXPECT_EQ(as<aggregation::symbol_accumulation_result>(result).value, nullptr);

    EXPECT_EQ(decode({12, 1, 0x05}, result), error::unexpected_byte);
}

TEST(partial_result_codec, data_points_invert_the_buffer_markers)
{
    const bytes point_head = concat({fixed(std::int64_t{5}), fixed(std::int64_t{6}), fixed(std::int64_t{2})});
    partial_result result;
    ASSERT_FALSE(decode(concat({{7}, point_head, {0x80, 1, 'x'}}), result));
    const auto & text = as<yvo::data_point<aggregation::string_result>>(result);
    EXPECT_EQ(text.timestamp, (yvo::timespec{5, 6}));
    EXPECT_EQ(text.count, 2u);
    ASSERT_NE(text.value.value, nullptr);
    EXPECT_EQ(text.value.value->view().as_string_view(), "x");

    ASSERT_FALSE(decode(concat({{8}, point_head, {0x04}}), result));
    EXPECT_EQ(as<yvo::data_point<aggregation::symbol_result>>(result).value.value, nullptr);
}

TEST(partial_result_codec, minmax_reads_two_points)
{
    const auto point = [](std::int64_t seconds, double value) {
        return concat({fixed(seconds), fixed(std::int64_t{0}), fixed(std::int64_t{1}), fixed(value)});
    };
    partial_result result;
    ASSERT_FALSE(decode(concat({{22}, varint(2), point(1, -3.0), point(2, 4.0)}), result));
    const auto & extremes = as<aggregation::minmax_result<yvo::data_point<double>>>(result);
    EXPECT_EQ(extremes.count, 2u);
    EXPECT_EQ(extremes.min.value, -3.0);
    EXPECT_EQ(extremes.max.timestamp.tv_sec, 2);
}

TEST(partial_result_codec, integer_accumulation_product_and_moments)
{
    partial_result result;
    ASSERT_FALSE(decode(concat({{11}, varint(4), fixed(10.0), fixed(std::int64_t{10})}), result));
    EXPECT_EQ(as<aggregation::accumulation_result<std::int64_t>>(result).int_value, 10);

    ASSERT_FALSE(decode(concat({{21}, varint(3), fixed(0.75), fixed(std::int64_t{-4})}), result));
    EXPECT_EQ(as<aggregation::product_result>(result).exponent, -4);

    ASSERT_FALSE(decode(concat({{26}, varint(2), fixed(1.0), fixed(2.0), fixed(3.0), fixed(4.0)}), result));
    EXPECT_EQ(as<aggregation::moments<4>>(result).sums[3], 4.0);
    EXPECT_EQ(decode(concat({{25}, varint(2), fixed(1.0), fixed(2.0)}), result), error::truncated_input);
}

TEST(partial_result_codec, fields_after_a_failure_keep_their_defaults)
{
    partial_result result;
    EXPECT_EQ(decode(concat({{16}, varint(2), fixed(1.0)}), result), error::truncated_input);
    const auto & changes = as<aggregation::adjacent_count_result<double>>(result);
    EXPECT_EQ(changes.count, 2u);
    EXPECT_EQ(changes.first, 1.0);
    EXPECT_TRUE(std::isnan(changes.last));
    EXPECT_EQ(changes.adjacent_count, 0u);
}

TEST(partial_result_codec, decoding_a_frequency_map_again_empties_it)
{
    partial_result result;
    ASSERT_FALSE(decode(concat({{28}, varint(2), fixed(1.0), varint(3), fixed(2.0), varint(4)}), result));
    EXPECT_EQ(as<yvo::frequency_map<double>>(result).counts.size(), 2u);
    ASSERT_FALSE(decode(concat({{28}, varint(1), fixed(5.0), varint(1)}), result));
    const auto & counts = as<yvo::frequency_map<double>>(result).counts;
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.at(5.0), 1u);
}

TEST(partial_result_codec, visit_decodes_the_held_alternative_without_an_index)
{
    partial_result result{aggregation::accumulation_result<double>{}};
    const bytes wire = concat({varint(3), fixed(1.5)});
    auto view = view_of(wire);
    serialization::decoder decode{view};
    ASSERT_FALSE(yvo::visit(decode, result));
    EXPECT_TRUE(view.empty());
    EXPECT_EQ(as<aggregation::accumulation_result<double>>(result).value, 1.5);
}

TEST(partial_result_codec, sequence_of_results_reads_back_to_back)
{
    const bytes wire = concat({varint(3), {0x01, 0x05}, {0x02}, {0x0A, 0x01}, fixed(2.5)});
    std::vector<partial_result> results;
    auto view = view_of(wire);
    ASSERT_FALSE(serialization::codec<std::vector<partial_result>>::decode(view, results));
    EXPECT_TRUE(view.empty());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].index(), 10u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
