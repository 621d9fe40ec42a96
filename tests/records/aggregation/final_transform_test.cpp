#include "records/aggregation/final_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::aggregation;
using yvo::aggregation_type;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

final_result finish(const partial_result & r, aggregation_type t, boost::system::error_code * error = nullptr)
{
    final_result out{t};
    const auto ec = final_transform(r, t, out);
    if (error)
        *error = ec;
    else
        EXPECT_FALSE(ec) << ec.message();
    return out;
}

boost::system::error_code error_of(const partial_result & r, aggregation_type t)
{
    boost::system::error_code ec;
    const auto out = finish(r, t, &ec);
    // A refused pair leaves the prepared result alone.
    EXPECT_EQ(out.value.index(), 0u);
    EXPECT_EQ(out.count, 0u);
    return ec;
}

// A count over no value is 0, a distinct or an adjacent count too: the
// number of values, of distinct values and of changes over none.
TEST(final_transform, empty_results_finish_as_null_except_the_counts)
{
    for (const auto type :
         {aggregation_type::count, aggregation_type::distinct_count, aggregation_type::adjacent_count}) {
        const auto counted = finish(partial_result{}, type);
        EXPECT_EQ(counted.count, 0u) << static_cast<int>(type);
        EXPECT_TRUE(counted.timestamp.is_null()) << static_cast<int>(type);
        ASSERT_TRUE(std::holds_alternative<count_result_t>(counted.value)) << static_cast<int>(type);
        EXPECT_EQ(std::get<count_result_t>(counted.value).count, 0u) << static_cast<int>(type);
    }
    EXPECT_EQ(finish(partial_result{}, aggregation_type::sum).value.index(), 0u);
    EXPECT_EQ(finish(partial_result{}, aggregation_type::median).value.index(), 0u);
    EXPECT_EQ(finish(partial_result{}, aggregation_type::first).value.index(), 0u);
}

TEST(final_transform, refusals_carry_the_generic_codes)
{
    EXPECT_EQ(error_of(invalid_result{}, aggregation_type::count).value(), 33);
    EXPECT_EQ(error_of(count_result{1}, aggregation_type::covariance).value(), 95);
    EXPECT_EQ(error_of(count_result{1}, static_cast<aggregation_type>(52)).value(), 95);
    EXPECT_EQ(error_of(count_result{1}, aggregation_type::row_number).value(), 95);
    EXPECT_EQ(error_of(yvo::qdigest<double>{}, aggregation_type::median).value(), 95);
    EXPECT_EQ(error_of(yvo::frequency_map<double>{}, aggregation_type::approximate_median).value(), 95);
    EXPECT_EQ(error_of(yvo::tdigest{}, aggregation_type::median).value(), 95);
    EXPECT_EQ(error_of(yvo::frequency_map<yvo::timespec>{}, aggregation_type::median).value(), 33);
    EXPECT_EQ(error_of(invalid_result{}, aggregation_type::sum).category(),
              boost::system::generic_category());

    const auto covariance = finish(partial_result{}, aggregation_type::covariance);
    EXPECT_EQ(covariance.count, 0u);
    EXPECT_TRUE(std::isnan(std::get<double>(covariance.value)));
}

TEST(final_transform, sums_and_means)
{
    const auto int_sum = finish(accumulation_result<std::int64_t>{}, aggregation_type::sum);
    EXPECT_EQ(std::get<int_result_t>(int_sum.value).int_value, int64_min);
    EXPECT_TRUE(std::isnan(std::get<int_result_t>(int_sum.value).double_value));
    EXPECT_TRUE(
        std::isnan(std::get<double>(finish(accumulation_result<double>{}, aggregation_type::sum).value)));
    EXPECT_EQ(finish(accumulation_result<double>{}, aggregation_type::arithmetic_mean).value.index(), 0u);

    const auto mean =
        finish(accumulation_result<std::int64_t>{2, -7.0, -7}, aggregation_type::arithmetic_mean);
    EXPECT_EQ(std::get<int_result_t>(mean.value), (int_result_t{-3, -3.5}));
    EXPECT_EQ(mean.count, 2u);

    // A count above INT64_MAX divides as a count, never as a negative number.
    const auto huge =
        finish(accumulation_result<std::int64_t>{~0ull, 0.0, int64_min}, aggregation_type::arithmetic_mean);
    EXPECT_EQ(std::get<int_result_t>(huge.value).int_value, 0);

    EXPECT_EQ(finish(accumulation_result<double>{3, 0.0}, aggregation_type::harmonic_mean).value.index(), 0u);
    EXPECT_EQ(
        std::get<double>(finish(accumulation_result<double>{4, 2.0}, aggregation_type::harmonic_mean).value),
        2.0);
    // The values 2 and 2: the roots of the mantissa and of the power of two
    // are rounded apart, and their product is an ulp above 2.
    EXPECT_EQ(std::get<double>(finish(product_result{2, 0.5, 3}, aggregation_type::geometric_mean).value),
              2.0000000000000004);
    EXPECT_EQ(std::get<double>(finish(product_result{2, 0.5, -3}, aggregation_type::geometric_mean).value),
              0.25000000000000006);
    // 3 x 5 x 7 = 105 = 0.8203125 x 2^7.
    EXPECT_DOUBLE_EQ(
        std::get<double>(finish(product_result{3, 0.8203125, 7}, aggregation_type::geometric_mean).value),
        std::cbrt(105.0));

    const auto quadratic =
        finish(accumulation_result<std::int64_t>{2, 50.0, 50}, aggregation_type::quadratic_mean);
    EXPECT_EQ(std::get<int_result_t>(quadratic.value), (int_result_t{5, 5.0}));
}

// The int64 mean divides the wrapped sum, truncating toward zero, as the
// window's does (the nodes send sums of 64 bits); the quadratic mean's
// integer is the root of the true double sum of squares.
TEST(final_transform, int64_means_of_the_wrapped_sums)
{
    struct row
    {
        aggregation_type type;
        accumulation_result<std::int64_t> partial;
        int_result_t expected;
    };
    const row cases[] = {
        // 5e18 + 5e18 wraps once, to -8446744073709551616.
        {aggregation_type::arithmetic_mean,
         {2, 1e19, -8'446'744'073'709'551'616},
         {-4'223'372'036'854'775'808, 5e18}},
        // Two values of -(2^63 - 1): a sum of -2^64 + 2, wrapped to 2.
        {aggregation_type::arithmetic_mean, {2, -0x1p64, 2}, {1, -0x1p63}},
        // 2^62, 2^62 + 40 and 10 (the reference's example): a wrapped sum of
        // -2^63 + 50, over 3 toward zero.
        {aggregation_type::arithmetic_mean,
         {3, 0x1p63 + 50, -9'223'372'036'854'775'758},
         {-3'074'457'345'618'258'586, (0x1p63 + 50) / 3}},
        {aggregation_type::arithmetic_mean, {2, -1'113'569.0, -1'113'569}, {-556'784, -556'784.5}},
        {aggregation_type::quadratic_mean, {1, 1.6e19, int64_max}, {4'000'000'000, 4e9}},
        {aggregation_type::quadratic_mean, {1, 0x1p130, int64_max}, {int64_max, 0x1p65}},
        {aggregation_type::quadratic_mean, {1, std::nan(""), int64_min}, {int64_min, std::nan("")}},
    };
    for (const auto & c : cases) {
        const auto value = std::get<int_result_t>(finish(c.partial, c.type).value);
        EXPECT_EQ(value.int_value, c.expected.int_value) << c.partial.int_value;
        EXPECT_TRUE(value.double_value == c.expected.double_value ||
                    (std::isnan(value.double_value) && std::isnan(c.expected.double_value)))
            << c.partial.int_value;
    }
}

TEST(final_transform, spread_of_int64_saturates)
{
    using point = yvo::data_point<std::int64_t>;
    const minmax_result<point> widest{2, point{{1, 0}, int64_min, 2}, point{{2, 0}, int64_max, 2}};
    const auto spread = finish(widest, aggregation_type::spread);
    EXPECT_EQ(std::get<int_result_t>(spread.value).int_value, int64_max);
    EXPECT_EQ(finish(minmax_result<point>{}, aggregation_type::spread).value.index(), 0u);
}

TEST(final_transform, moments)
{
    EXPECT_EQ(finish(moments<2>{1, {3.0, 9.0}}, aggregation_type::sample_variance).value.index(), 0u);
    EXPECT_EQ(finish(moments<2>{1, {3.0, 9.0}}, aggregation_type::population_stddev).value.index(), 0u);
    // Values 1, 2, 3: mean 2, population variance 2/3, sample variance 1.
    const moments<2> three{3, {6.0, 14.0}};
    EXPECT_DOUBLE_EQ(std::get<double>(finish(three, aggregation_type::sample_variance).value), 1.0);
    EXPECT_DOUBLE_EQ(std::get<double>(finish(three, aggregation_type::population_variance).value), 2.0 / 3.0);
    // Identical values whose m comes out just below zero.
    const double v = 0.1;
    const moments<2> same{3, {3 * v, v * v + v * v + v * v}};
    const double population = std::get<double>(finish(same, aggregation_type::population_variance).value);
    EXPECT_GE(population, 0.0);
    // The sample forms clamp too: never a negative variance, never a NaN
    // deviation for finite values.
    EXPECT_EQ(std::get<double>(finish(same, aggregation_type::sample_variance).value), 0.0);
    EXPECT_EQ(std::get<double>(finish(same, aggregation_type::sample_stddev).value), 0.0);
    // Sums about a shift finish like raw ones: 1, 2, 3 about 1.
    EXPECT_DOUBLE_EQ(
        std::get<double>(finish(moments<2>{3, {3.0, 5.0}, 1.0}, aggregation_type::sample_variance).value),
        1.0);

    EXPECT_TRUE(
        std::isnan(std::get<double>(finish(moments<3>{1, {1, 1, 1}}, aggregation_type::skewness).value)));
    EXPECT_EQ(std::get<double>(finish(moments<4>{1, {1, 1, 1, 1}}, aggregation_type::kurtosis).value), -3.0);
    EXPECT_EQ(std::get<double>(finish(moments<4>{3, {3, 3, 3, 3}}, aggregation_type::kurtosis).value), -3.0);
    // 1, 2, 3: symmetric, no skew.
    EXPECT_NEAR(std::get<double>(finish(moments<3>{3, {6, 14, 36}}, aggregation_type::skewness).value), 0.0,
                1e-12);
}

// The power sums of values in a unit: the sums of x, x^2, x^3, x^4 (as
// many as the moments hold) of `values` times `unit`.
template <std::size_t Powers> moments<Powers> sums_in_unit(const std::vector<double> & values, double unit)
{
    moments<Powers> m{values.size(), {}};
    for (const double value : values) {
        const double x = value * unit;
        double power = x;
        for (std::size_t p = 0; p < Powers; ++p, power *= x)
            m.sums[p] += power;
    }
    return m;
}

// The skewness and kurtosis of one set of values do not change with the
// unit they are written in: a deviation of a thousandth (metres written as
// kilometres) gives the same answer as one of 1. Equal values have no
// skewness and a kurtosis of -3 in every unit.
TEST(final_transform, skewness_and_kurtosis_do_not_depend_on_the_unit)
{
    // Mean 0.6, central moments 1.84, 1.872 and 8.0032 over five values.
    const std::vector<double> values = {-1.0, 0.0, 0.0, 1.0, 3.0};
    const double skewness = 0.75003082044;
    const double kurtosis = -0.63610586011;
    for (const double unit : {1.0, 1e-3, 1e-6, 1e3}) {
        const double s =
            std::get<double>(finish(sums_in_unit<3>(values, unit), aggregation_type::skewness).value);
        const double k =
            std::get<double>(finish(sums_in_unit<4>(values, unit), aggregation_type::kurtosis).value);
        EXPECT_NEAR(s, skewness, 1e-9) << unit;
        EXPECT_NEAR(k, kurtosis, 1e-9) << unit;
    }
    for (const double unit : {1.0, 1e-3, 0.1, 1e6}) {
        const std::vector<double> equal(7, 3.0);
        EXPECT_TRUE(std::isnan(
            std::get<double>(finish(sums_in_unit<3>(equal, unit), aggregation_type::skewness).value)))
            << unit;
        EXPECT_EQ(std::get<double>(finish(sums_in_unit<4>(equal, unit), aggregation_type::kurtosis).value),
                  -3.0)
            << unit;
    }
}

TEST(final_transform, points_and_their_timestamps)
{
    const yvo::data_point<double> p{{7, 8}, 2.5, 4};
    const auto value = finish(p, aggregation_type::max);
    EXPECT_EQ(std::get<double>(value.value), 2.5);
    EXPECT_EQ(value.timestamp, (yvo::timespec{7, 8}));
    EXPECT_EQ(value.count, 4u);
    const auto stamp = finish(p, aggregation_type::first_timestamp);
    EXPECT_EQ(std::get<yvo::timespec>(stamp.value), (yvo::timespec{7, 8}));
    EXPECT_EQ(stamp.timestamp, (yvo::timespec{7, 8}));
    EXPECT_EQ(stamp.count, 4u);
    EXPECT_EQ(
        std::get<int_result_t>(finish(yvo::data_point<std::int64_t>{{}, 9, 1}, aggregation_type::min).value),
        (int_result_t{9, 9.0}));
}

TEST(final_transform, counts_distinct_values_and_changes)
{
    const auto counted = finish(count_result{12}, aggregation_type::count);
    EXPECT_EQ(std::get<count_result_t>(counted.value).count, 12u);
    yvo::frequency_map<std::int64_t> map;
    map.counts = {{1, 2}, {2, 1}};
    const auto distinct = finish(map, aggregation_type::distinct_count);
    EXPECT_EQ(std::get<count_result_t>(distinct.value).count, 2u);
    EXPECT_EQ(distinct.count, 3u);
    const auto median = finish(map, aggregation_type::median);
    EXPECT_EQ(std::get<double>(median.value), 1.0);

    adjacent_count_result<double> changes;
    changes.count = 5;
    changes.adjacent_count = 2;
    EXPECT_EQ(std::get<count_result_t>(finish(changes, aggregation_type::adjacent_count).value).count, 2u);
    EXPECT_EQ(
        finish(sum_of_abs_changes_result<std::int64_t>{}, aggregation_type::sum_of_abs_changes).value.index(),
        0u);
}

TEST(final_transform, arrays_share_or_convert_their_values)
{
    yvo::data_array<double> doubles;
    doubles.timestamp = {3, 0};
    doubles.values = std::make_shared<yvo::data_array<double>::values_type>(2, 1.5);
    const auto shared = finish(doubles, aggregation_type::array_accum);
    EXPECT_EQ(std::get<array_result<double>>(shared.value).values, doubles.values);
    EXPECT_EQ(shared.timestamp, (yvo::timespec{3, 0}));

    const partial_result stamps{yvo::data_array<yvo::timespec>{
        {}, std::make_shared<yvo::data_array<yvo::timespec>::values_type>(1, yvo::timespec{5, 6}), {}}};
    const auto first = finish(stamps, aggregation_type::array_accum);
    const auto & converted = std::get<array_result<yvo_timespec_t>>(first.value).values;
    ASSERT_EQ(converted->size(), 1u);
    EXPECT_EQ((*converted)[0].tv_sec, 5);
    const auto & slot = std::get<yvo::data_array<yvo::timespec>>(stamps.as_variant()).converted;
    EXPECT_EQ(std::get<0>(slot), converted);
    const auto second = finish(stamps, aggregation_type::array_accum);
    EXPECT_NE(std::get<array_result<yvo_timespec_t>>(second.value).values, converted);

    const partial_result strings{yvo::data_array<string_result>{
        {},
        std::make_shared<yvo::data_array<string_result>::values_type>(std::initializer_list<string_result>{
            {yvo::make_shared_buffer(yvo::slice{std::string_view{"ab"}})}, {nullptr}}),
        {}}};
    const auto texts =
        std::get<array_result<yvo_string_t>>(finish(strings, aggregation_type::array_accum).value);
    ASSERT_EQ(texts.values->size(), 2u);
    EXPECT_EQ(std::string_view((*texts.values)[0].data, (*texts.values)[0].length), "ab");
    EXPECT_EQ((*texts.values)[1].data, nullptr);

    const auto slices =
        finish(yvo::data_array<yvo::slice>{{4, 0}, nullptr, {}}, aggregation_type::array_accum);
    EXPECT_EQ(slices.value.index(), 0u);
    EXPECT_EQ(slices.timestamp, (yvo::timespec{4, 0}));
}

TEST(final_transform, approximate_median_of_qdigests)
{
    yvo::qdigest<std::int64_t> integers;
    integers.set_bounds(42, 42);
    integers.nodes[1] = 3;
    integers.total = 3;
    EXPECT_EQ(std::get<int_result_t>(finish(integers, aggregation_type::approximate_median).value),
              (int_result_t{42, 42.0}));

    yvo::qdigest<double> doubles;
    doubles.set_bounds(2.5, 2.5);
    doubles.nodes[1] = 1;
    doubles.total = 1;
    EXPECT_EQ(std::get<double>(finish(doubles, aggregation_type::approximate_median).value), 2.5);

    // An empty digest has no median.
    const auto empty = finish(yvo::qdigest<std::int64_t>{}, aggregation_type::approximate_median);
    EXPECT_EQ(empty.value.index(), 0u);
    EXPECT_EQ(empty.count, 0u);
}

} // namespace YVO_FILE_ID
