#include "records/aggregation/partial_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace YVO_FILE_ID {

using yvo::aggregation::partial_result;

TEST(partial_result, starts_empty)
{
    const partial_result result;
    EXPECT_EQ(result.index(), 0u);
    EXPECT_TRUE(std::holds_alternative<yvo::aggregation::empty_result>(result));
}

TEST(partial_result, known_alternatives_sit_at_their_wire_index)
{
    using variant = partial_result::variant_type;
    EXPECT_EQ(std::variant_size_v<variant>, 40u);
    EXPECT_EQ(variant{yvo::aggregation::invalid_result{}}.index(), 2u);
    EXPECT_EQ(variant{yvo::data_point<yvo::shared_buffer>{}}.index(), 3u);
    EXPECT_EQ(variant{yvo::data_point<double>{}}.index(), 4u);
    EXPECT_EQ(variant{yvo::data_point<std::int64_t>{}}.index(), 5u);
    EXPECT_EQ(variant{yvo::data_point<yvo::timespec>{}}.index(), 6u);
    EXPECT_EQ(variant{yvo::aggregation::product_result{}}.index(), 21u);
    EXPECT_EQ(variant{yvo::qdigest<double>{}}.index(), 38u);
    EXPECT_EQ(variant{yvo::tdigest{}}.index(), 39u);
}

TEST(partial_result, alternatives_start_from_their_defaults)
{
    partial_result result;
    const auto & point = result.emplace<4>();
    EXPECT_TRUE(point.timestamp.is_null());
    EXPECT_TRUE(std::isnan(point.value));
    EXPECT_EQ(point.count, 0u);
    EXPECT_EQ(result.emplace<5>().value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(result.emplace<3>().value, nullptr);

    const auto & changes = result.emplace<18>();
    EXPECT_TRUE(changes.first.is_null());
    EXPECT_TRUE(changes.last.is_null());
    EXPECT_EQ(changes.first_timestamp, (yvo::timespec{0, 0}));

    const auto & product = result.emplace<21>();
    EXPECT_EQ(product.mantissa, 1.0);
    EXPECT_EQ(product.exponent, 0);

    const auto & array = result.emplace<36>();
    EXPECT_EQ(array.values, nullptr);

    const auto & quantiles = result.emplace<37>();
    EXPECT_EQ(quantiles.compression, 0.01);
    EXPECT_EQ(quantiles.range, 0);
    EXPECT_EQ(quantiles.universe, 0);
    EXPECT_EQ(quantiles.base, 0);
    EXPECT_EQ(quantiles.total, 0u);

    EXPECT_EQ(result.emplace<39>().compression, 100u);
}

TEST(partial_result, setting_an_alternative_releases_the_previous_one)
{
    auto buffer = yvo::make_shared_buffer(yvo::slice{std::string_view{"abc"}});
    partial_result result{yvo::data_point<yvo::shared_buffer>{yvo::timespec::null(), buffer, 1}};
    EXPECT_EQ(buffer.use_count(), 2);
    result = yvo::aggregation::invalid_result{};
    EXPECT_EQ(buffer.use_count(), 1);
    EXPECT_EQ(std::visit([](const auto & alternative) { return sizeof(alternative) > 0; }, result), true);
}

using namespace yvo::aggregation;
using yvo::aggregation_type;

yvo::shared_buffer bytes(std::string_view text)
{
    return yvo::make_shared_buffer(yvo::slice{text});
}

TEST(partial_result, a_default_result_counts_nothing_and_is_valid_everywhere)
{
    const partial_result result;
    EXPECT_EQ(get_count(result), 0u);
    EXPECT_TRUE(get_timestamp(result).is_null());
    for (int t = 0; t <= 51; ++t)
        EXPECT_TRUE(validate_result(result, static_cast<aggregation_type>(t))) << t;
    EXPECT_EQ(result, partial_result{});
}

TEST(partial_result, equality_follows_each_alternative)
{
    const partial_result nan_point{
        yvo::data_point<double>{{1, 0}, std::numeric_limits<double>::quiet_NaN(), 1}};
    const partial_result copy = nan_point;
    EXPECT_FALSE(nan_point == copy);
    EXPECT_FALSE(data_points_identical(nan_point, copy));

    const partial_result blob_a{yvo::data_point<yvo::shared_buffer>{{1, 0}, bytes("ab"), 1}};
    const partial_result blob_b{yvo::data_point<yvo::shared_buffer>{{1, 0}, bytes("ab"), 1}};
    EXPECT_EQ(blob_a, blob_b);
    EXPECT_TRUE(data_points_identical(blob_a, blob_b));
    const partial_result null_blob{yvo::data_point<yvo::shared_buffer>{{1, 0}, nullptr, 1}};
    const partial_result empty_blob{yvo::data_point<yvo::shared_buffer>{{1, 0}, bytes(""), 1}};
    EXPECT_FALSE(null_blob == empty_blob);
    EXPECT_FALSE(data_points_identical(null_blob, empty_blob));

    const partial_result at_one{yvo::data_point<std::int64_t>{{1, 0}, 5, 1}};
    const partial_result at_two{yvo::data_point<std::int64_t>{{2, 0}, 5, 3}};
    EXPECT_FALSE(at_one == at_two);
    EXPECT_TRUE(data_points_identical(at_one, at_two));

    yvo::data_array<double> first;
    first.values = std::make_shared<yvo::data_array<double>::values_type>(2, 1.0);
    yvo::data_array<double> second;
    second.values = std::make_shared<yvo::data_array<double>::values_type>(2, 1.0);
    EXPECT_FALSE(partial_result{first} == partial_result{second});
    EXPECT_EQ(partial_result{first}, partial_result{first});

    // Accumulated buffers compare by identity.
    const auto shared = bytes("x");
    EXPECT_EQ(partial_result(symbol_accumulation_result{1, shared}),
              partial_result(symbol_accumulation_result{1, shared}));
    EXPECT_FALSE(partial_result(symbol_accumulation_result{1, shared}) ==
                 partial_result(symbol_accumulation_result{1, bytes("x")}));
}

TEST(partial_result, compare_buffers_orders_unsigned_bytes)
{
    const yvo::buffer ab{yvo::slice{std::string_view{"ab"}}};
    const yvo::buffer abc{yvo::slice{std::string_view{"abc"}}};
    const yvo::buffer b{yvo::slice{std::string_view{"b"}}};
    const yvo::buffer high{yvo::slice{std::string_view{"a\x80"}}};
    const yvo::buffer low{yvo::slice{std::string_view{"a\x7f"}}};
    const yvo::buffer empty;
    EXPECT_EQ(yvo::compare_buffers(&ab, &abc), -1);
    EXPECT_EQ(yvo::compare_buffers(&b, &abc), 1);
    EXPECT_EQ(yvo::compare_buffers(&high, &low), 1);
    EXPECT_EQ(yvo::compare_buffers(nullptr, &empty), 0);
    EXPECT_EQ(yvo::compare_buffers(&empty, &ab), -1);
}

TEST(partial_result, validation_table)
{
    struct row
    {
        partial_result result;
        aggregation_type type;
        bool valid;
    };
    const row rows[] = {
        {accumulation_result<std::int64_t>{}, aggregation_type::harmonic_mean, false},
        {accumulation_result<double>{}, aggregation_type::harmonic_mean, true},
        {yvo::frequency_map<double>{}, aggregation_type::median, true},
        {yvo::frequency_map<double>{}, aggregation_type::histogram, true},
        {yvo::frequency_map<double>{}, aggregation_type::approximate_median, false},
        {yvo::data_point<double>{}, aggregation_type::sum, false},
        {yvo::data_point<double>{}, aggregation_type::max_timestamp, true},
        {yvo::qdigest<double>{}, aggregation_type::median, false},
        {yvo::tdigest{}, aggregation_type::tdigest, true},
        {moments<2>{}, aggregation_type::population_stddev, true},
        {moments<2>{}, aggregation_type::skewness, false},
    };
    for (const auto & r : rows)
        EXPECT_EQ(validate_result(r.result, r.type), r.valid)
            << r.result.index() << " " << static_cast<int>(r.type);
}

TEST(partial_result, counts_of_arrays_and_maps)
{
    yvo::data_array<double> array;
    array.values = std::make_shared<yvo::data_array<double>::values_type>(3);
    EXPECT_EQ(get_count(partial_result{array}), 3u);
    yvo::frequency_map<yvo::shared_buffer> map;
    map.counts.emplace(bytes("x"), 2);
    map.counts.emplace(bytes("y"), 1);
    EXPECT_EQ(get_count(partial_result{map}), 3u);
    EXPECT_EQ(get_count(partial_result{invalid_result{}}), 0u);
}

TEST(partial_result, array_merge_leaves_the_first_array_as_it_was)
{
    yvo::data_array<double> a;
    a.timestamp = {1, 0};
    a.values = std::make_shared<yvo::data_array<double>::values_type>(std::initializer_list<double>{1, 2});
    yvo::data_array<double> b;
    b.timestamp = {2, 0};
    b.values = std::make_shared<yvo::data_array<double>::values_type>(std::initializer_list<double>{3});

    const auto merged = merge_data_arrays(a, b);
    EXPECT_EQ(merged.timestamp, (yvo::timespec{1, 0}));
    EXPECT_EQ(*merged.values, (yvo::data_array<double>::values_type{1, 2, 3}));
    // Copy on write: other holders of a's vector do not see it grow.
    EXPECT_EQ(a.values->size(), 2u);

    const auto from_empty = merge_data_arrays(yvo::data_array<double>{}, b);
    EXPECT_EQ(from_empty.timestamp, (yvo::timespec{2, 0}));
    EXPECT_EQ(from_empty.values, b.values);
}

} // namespace YVO_FILE_ID
