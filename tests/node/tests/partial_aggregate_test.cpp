#include "node/engine/partial_aggregate.hpp"
#include "node/engine/partial_result_bytes.hpp"
#include "node/engine/unmodelled_request.hpp"

#include "records/aggregation/final_result.hpp"
#include "serialization/aggregation/partial_result_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::test_node;
using type = aggregation_type;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Cells a second apart from the epoch.
std::vector<timed_cell> cells(const std::vector<cell_value> & values)
{
    std::vector<timed_cell> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back({{static_cast<std::int64_t>(i), 0}, values[i]});
    return out;
}

// What the client makes of the node's answer: the bytes decoded by the
// library's decoder (which must read them whole and give the same bytes back)
// and finished as the client finishes them.
aggregation::final_result finished(type aggregation, value_kind kind, const std::vector<timed_cell> & rows)
{
    const std::string bytes = partial_result_bytes(partial_aggregate(aggregation, kind, rows));
    serialization::read_view input{bytes.data(), bytes.size()};
    aggregation::partial_result decoded;
    EXPECT_FALSE(serialization::codec<aggregation::partial_result>::decode(input, decoded));
    EXPECT_EQ(input.size(), 0u);
    EXPECT_EQ(partial_result_bytes(decoded), bytes);
    aggregation::final_result out;
    out.type = aggregation;
    EXPECT_FALSE(aggregation::final_transform(decoded, aggregation, out)) << aggregation_name(aggregation);
    return out;
}

// The finished value as a number: NaN for no value.
double number(const aggregation::final_result & result)
{
    if (const auto * real = std::get_if<double>(&result.value)) return *real;
    if (const auto * integer = std::get_if<aggregation::int_result_t>(&result.value))
        return static_cast<double>(integer->int_value);
    if (const auto * count = std::get_if<aggregation::count_result_t>(&result.value))
        return static_cast<double>(count->count);
    if (const auto * time = std::get_if<yvo::timespec>(&result.value))
        return static_cast<double>(time->tv_sec);
    return nan;
}

struct number_case
{
    type aggregation;
    double expected;
};

void expect_numbers(value_kind kind, const std::vector<timed_cell> & rows,
                    const std::vector<number_case> & cases)
{
    for (const auto & [aggregation, expected] : cases) {
        const double got = number(finished(aggregation, kind, rows));
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << aggregation_name(aggregation) << " gave " << got;
        else
            EXPECT_NEAR(got, expected, 1e-9 * std::max(1.0, std::fabs(expected)))
                << aggregation_name(aggregation);
    }
}

TEST(partial_aggregate, doubles_skip_every_null)
{
    // 2, 4, 4, 10 with a NaN and a missing cell between them.
    const auto rows = cells({2.0, std::monostate{}, 4.0, std::monostate{}, 4.0, 10.0});
    expect_numbers(value_kind::doubles, rows,
                   {
                       {type::count, 4},
                       {type::sum, 20},
                       {type::arithmetic_mean, 5},
                       {type::min, 2},
                       {type::max, 10},
                       {type::abs_min, 2},
                       {type::abs_max, 10},
                       {type::first, 2},
                       {type::last, 10},
                       {type::spread, 8},
                       {type::sum_of_squares, 136},
                       {type::quadratic_mean, std::sqrt(34.0)},
                       {type::population_variance, 9},
                       {type::sample_variance, 12},
                       {type::population_stddev, 3},
                       {type::sample_stddev, std::sqrt(12.0)},
                       {type::skewness, 24.0 / 27.0},
                       {type::kurtosis, 177.0 / 81.0 - 3.0},
                       {type::product, 320},
                       {type::geometric_mean, std::pow(320.0, 0.25)},
                       {type::harmonic_mean, 4 / 1.1},
                       {type::sum_of_abs, 20},
                       {type::distinct_count, 3},
                       {type::median, 4},
                       {type::adjacent_count, 2},
                       {type::sum_of_abs_changes, 8},
                   });
    // The timestamp forms give the chosen row's time.
    expect_numbers(value_kind::doubles, rows,
                   {{type::first_timestamp, 0},
                    {type::last_timestamp, 5},
                    {type::max_timestamp, 5},
                    {type::min_timestamp, 0}});
}

TEST(partial_aggregate, integers_exactly)
{
    const auto rows = cells({std::int64_t{3}, std::monostate{}, std::int64_t{-5}, std::int64_t{3}});
    expect_numbers(value_kind::integers, rows,
                   {
                       {type::count, 3},
                       {type::sum, 1},
                       {type::arithmetic_mean, 0},
                       {type::min, -5},
                       {type::max, 3},
                       {type::abs_max, -5},
                       {type::abs_min, 3},
                       {type::spread, 8},
                       {type::product, -45},
                       {type::sum_of_abs, 11},
                       {type::sum_of_squares, 43},
                       {type::distinct_count, 2},
                       {type::adjacent_count, 2},
                       {type::sum_of_abs_changes, 16},
                       {type::population_variance, 128.0 / 9.0},
                   });
    // Sums beyond the int64 range: the plain sum wraps, the squares saturate.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const auto large = cells({big, big});
    expect_numbers(value_kind::integers, large,
                   {{type::sum, -2}, {type::sum_of_squares, static_cast<double>(big)}});
    // The wire carries the wrapped sum beside its double, which keeps the mean.
    EXPECT_DOUBLE_EQ(std::get<aggregation::int_result_t>(
                         finished(type::arithmetic_mean, value_kind::integers, large).value)
                         .double_value,
                     static_cast<double>(big));
}

TEST(partial_aggregate, no_value_is_no_value_not_a_zero)
{
    const auto nulls = cells({std::monostate{}, std::monostate{}});
    for (const auto aggregation : {type::sum, type::arithmetic_mean, type::min, type::first,
                                   type::sample_variance, type::product, type::distinct_count, type::spread})
        EXPECT_TRUE(std::holds_alternative<aggregation::empty_result>(
            partial_aggregate(aggregation, value_kind::doubles, nulls)))
            << aggregation_name(aggregation);
    expect_numbers(value_kind::doubles, nulls,
                   {{type::count, 0}, {type::sum, nan}, {type::arithmetic_mean, nan}});
}

TEST(partial_aggregate, texts_and_times)
{
    const auto texts =
        cells({std::string_view{"b"}, std::monostate{}, std::string_view{"a"}, std::string_view{"b"}});
    EXPECT_EQ(number(finished(type::count, value_kind::bytes, texts)), 3);
    EXPECT_EQ(number(finished(type::distinct_count, value_kind::bytes, texts)), 2);
    EXPECT_EQ(number(finished(type::adjacent_count, value_kind::bytes, texts)), 2);
    const auto first = finished(type::first, value_kind::bytes, texts);
    ASSERT_TRUE(std::holds_alternative<shared_buffer>(first.value));
    EXPECT_EQ(std::get<shared_buffer>(first.value)->view().size(), 1u);
    // A node cannot order texts: min and sums of them are invalid.
    EXPECT_TRUE(std::holds_alternative<aggregation::invalid_result>(
        partial_aggregate(type::min, value_kind::bytes, texts)));
    EXPECT_TRUE(std::holds_alternative<aggregation::invalid_result>(
        partial_aggregate(type::sum, value_kind::bytes, texts)));

    const auto times = cells({yvo::timespec{30, 0}, std::monostate{}, yvo::timespec{-10, 5}});
    expect_numbers(value_kind::timestamps, times, {{type::min, -10}, {type::max, 30}, {type::count, 2}});
}

TEST(partial_aggregate, a_plain_column_is_its_groups_first_row)
{
    const auto rows = cells({std::monostate{}, 4.0});
    const auto result = partial_aggregate(type::none, value_kind::doubles, rows);
    const auto * point = std::get_if<yvo::data_point<double>>(&result);
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(std::isnan(point->value));
    EXPECT_EQ(point->count, 2u);
    EXPECT_EQ(point->timestamp, (yvo::timespec{0, 0}));
}

// The bytes of a partial result, read back by the library's decoder and
// written again.
aggregation::partial_result round_trip(const aggregation::partial_result & result)
{
    const std::string bytes = partial_result_bytes(result);
    serialization::read_view input{bytes.data(), bytes.size()};
    aggregation::partial_result decoded;
    EXPECT_FALSE(serialization::codec<aggregation::partial_result>::decode(input, decoded));
    EXPECT_EQ(input.size(), 0u);
    EXPECT_EQ(partial_result_bytes(decoded), bytes);
    return decoded;
}

TEST(partial_aggregate, digests_travel_whole)
{
    std::vector<cell_value> values;
    for (std::int64_t v = 1; v <= 99; ++v)
        values.push_back(v);
    values.push_back(std::monostate{});
    const auto rows = cells(values);
    const double median = number(finished(type::approximate_median, value_kind::integers, rows));
    EXPECT_GE(median, 40);
    EXPECT_LE(median, 60);
    const auto doubles =
        number(finished(type::approximate_median, value_kind::doubles, cells({1.5, 2.5, 3.5})));
    EXPECT_NEAR(doubles, 2.5, 0.02);

    const auto digest = round_trip(partial_aggregate(type::tdigest, value_kind::doubles, rows));
    const auto * centroids = std::get_if<yvo::tdigest>(&digest);
    ASSERT_NE(centroids, nullptr);
    EXPECT_EQ(centroids->total(), 99u);
    EXPECT_NEAR(centroids->quantile(0.5), 50, 5);
    EXPECT_EQ(round_trip(partial_aggregate(type::qdigest, value_kind::doubles, rows)).index(), 38u);
}

TEST(partial_aggregate, refuses_what_it_does_not_model)
{
    const auto rows = cells({1.0});
    for (const auto aggregation : {type::array_accum, type::covariance, type::slope, type::row_number})
        EXPECT_THROW(partial_aggregate(aggregation, value_kind::doubles, rows), unmodelled_request)
            << aggregation_name(aggregation);
}

} // namespace YVO_FILE_ID
