#include "window_test_support.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/columns/row_fold.hpp"
#include "query_results/window/window_kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::aggregation_type;
namespace agg = yvo::aggregation;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t two_62 = std::int64_t{1} << 62;

// The table of kernels: 25 aggregators by 9 storages, of which 70 pairs fold
// values and the other 155 are the refusing fallback.
template <typename X, typename... T> constexpr int own_folds_of(std::variant<T...> *)
{
    return (int{yvo::query::row_fold::folds_values<X, typename T::value_type>()} + ...);
}
template <typename... X> constexpr int own_folds(std::variant<X...> *)
{
    return (own_folds_of<X>(static_cast<yvo::query::result_column_storage_variant *>(nullptr)) + ...);
}
static_assert(own_folds(static_cast<agg::aggregator_variant *>(nullptr)) == 70);
static_assert(std::variant_size_v<agg::aggregator_variant> *
                  std::variant_size_v<yvo::query::result_column_storage_variant> ==
              225);

// Numbers of an int64, count or double column as doubles; the int64 NULL
// reads as NaN.
std::vector<double> numbers_of(const column_ptr & column)
{
    std::vector<double> out;
    std::visit(
        [&](const auto & s) {
            using T = typename std::remove_cvref_t<decltype(s)>::value_type;
            for (const auto & v : s.values) {
                if constexpr (std::is_same_v<T, std::int64_t>)
                    out.push_back(v == null_int ? nan : static_cast<double>(v));
                else if constexpr (std::is_same_v<T, double>)
                    out.push_back(v);
                else
                    ADD_FAILURE() << "not a column of numbers";
            }
        },
        column->storage);
    return out;
}

column_ptr int_rows(std::vector<std::int64_t> values)
{
    return ints(std::move(values));
}

// One window over the whole partition: every row gets the same value.
struct whole_partition_case
{
    const char * label;
    aggregation_type type;
    column_ptr argument;
    double expected;
};

void run_whole_partition_cases(const std::vector<whole_partition_case> & cases)
{
    for (const auto & c : cases) {
        const auto out = window(c.type, c.argument);
        const auto got = numbers_of(out);
        ASSERT_EQ(got.size(), c.argument->size()) << c.label;
        for (const double v : got) {
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(v)) << c.label << " got " << v;
            else
                EXPECT_DOUBLE_EQ(v, c.expected) << c.label;
        }
    }
}

TEST(window_kernels, sums_and_moments)
{
    std::vector<double> ones(1'075, 1.0);
    run_whole_partition_cases({
        {"population variance", aggregation_type::population_variance, int_rows({1, 2, 3, 4}), 1.25},
        {"sample variance", aggregation_type::sample_variance, int_rows({1, 2, 3, 4}), 5.0 / 3.0},
        {"population stddev", aggregation_type::population_stddev, int_rows({1, 2, 3, 4}), std::sqrt(1.25)},
        {"variance of one value", aggregation_type::sample_variance, int_rows({7, null_int}), nan},
        {"sample variance of near-equal values", aggregation_type::sample_variance,
         int_rows({1'000'000'001, 1'000'000'002, 1'000'000'003}), 1.0},
        {"int64 sum wraps to NULL", aggregation_type::sum, int_rows({two_62, two_62}), nan},
        {"int64 mean truncates", aggregation_type::arithmetic_mean, int_rows({1, 2}), 1.0},
        {"int64 mean truncates toward zero", aggregation_type::arithmetic_mean, int_rows({-1, -2}), -1.0},
        {"NaN sum kept", aggregation_type::sum, doubles({inf, -inf, 5.0}), nan},
        {"mean over a NaN sum", aggregation_type::arithmetic_mean, doubles({inf, -inf, 5.0}), nan},
        {"harmonic mean over a NaN sum", aggregation_type::harmonic_mean, doubles({0.0, -0.0, 2.0}), nan},
        {"one infinity", aggregation_type::sum, doubles({5.0, -inf, nan}), -inf},
        {"harmonic mean of int64", aggregation_type::harmonic_mean, int_rows({2, 4}), 2.0 / 0.75},
        {"harmonic mean cancelling", aggregation_type::harmonic_mean, int_rows({1, -1}), nan},
        {"geometric mean of 1075 ones", aggregation_type::geometric_mean, doubles(ones), 1.0},
        {"geometric mean of negatives", aggregation_type::geometric_mean, int_rows({-2, -8}), 4.0},
        {"sum of squares", aggregation_type::sum_of_squares, int_rows({3, -4}), 25.0},
        {"quadratic mean from the true square", aggregation_type::quadratic_mean, int_rows({4'000'000'000}),
         4'000'000'000.0},
        {"quadratic mean of int64", aggregation_type::quadratic_mean, int_rows({3, -4}), 3.0},
        {"quadratic mean of doubles", aggregation_type::quadratic_mean, doubles({3.0, -4.0}),
         std::sqrt(12.5)},
        {"sum of abs", aggregation_type::sum_of_abs, int_rows({-3, null_int, 4}), 7.0},
        {"sum of abs changes", aggregation_type::sum_of_abs_changes, doubles({1.0, 4.0, 2.0}), 5.0},
        {"sum of abs changes past NaN", aggregation_type::sum_of_abs_changes, doubles({1.0, nan, 4.0}), 3.0},
        {"sum of abs changes past NULL", aggregation_type::sum_of_abs_changes, int_rows({5, null_int, 2}),
         3.0},
        {"sum of abs changes of one value", aggregation_type::sum_of_abs_changes, doubles({4.0}), 0.0},
        {"skewness of equal values", aggregation_type::skewness, doubles({2.0, 2.0, 2.0}), nan},
        {"kurtosis", aggregation_type::kurtosis, int_rows({1, 2, 3, 4}), -1.36},
        {"kurtosis of one value", aggregation_type::kurtosis, int_rows({9}), -3.0},
        {"all NULL", aggregation_type::sum, doubles({nan, nan}), nan},
    });
}

TEST(window_kernels, spread_product_and_none)
{
    run_whole_partition_cases({
        {"spread of doubles", aggregation_type::spread, doubles({3.0, nan, 3.0, 1.0}), 2.0},
        {"spread of int64", aggregation_type::spread, int_rows({-5, 7}), 12.0},
        {"spread of one value", aggregation_type::spread, int_rows({4}), 0.0},
        {"product past NaN", aggregation_type::product, doubles({2.0, nan, 3.0}), 6.0},
        {"product through inf times zero", aggregation_type::product, doubles({1e300, 1e300, 0.0, 5.0}), nan},
        {"none", aggregation_type::none, doubles({1.0, 2.0}), nan},
    });
}

TEST(window_kernels, extremes_first_and_last)
{
    run_whole_partition_cases({
        {"min past NaN", aggregation_type::min, doubles({3.0, nan, 1.0, 1.0}), 1.0},
        {"max", aggregation_type::max, int_rows({-5, 7, 7}), 7.0},
        {"abs max keeps its sign", aggregation_type::abs_max, int_rows({-7, 3, 7}), -7.0},
        {"abs min keeps the first", aggregation_type::abs_min, int_rows({2, -2}), 2.0},
        {"abs max of an infinity", aggregation_type::abs_max, doubles({-inf, 5.0}), -inf},
        {"last past NaN", aggregation_type::last, doubles({2.0, nan}), 2.0},
        {"first", aggregation_type::first, int_rows({null_int, 7, 8}), 7.0},
        {"last", aggregation_type::last, int_rows({null_int, 7, 8}), 8.0},
    });

    // The timestamp forms give the stamp of the row that holds the value.
    const auto mins = window(aggregation_type::min_timestamp, doubles({3.0, nan, 1.0, 1.0}));
    EXPECT_EQ(mins->value_type, yvo_query_result_timestamp);
    for (const auto & t : values_of<yvo::timespec>(mins))
        EXPECT_EQ(t, at(3));
    const auto extreme = window(aggregation_type::abs_max_timestamp, int_rows({-7, 3, 7}));
    for (const auto & t : values_of<yvo::timespec>(extreme))
        EXPECT_EQ(t, at(1));

    // Equal stamps: first keeps the earlier row, last takes the later one.
    const auto same_time = stamped<std::int64_t>(yvo_query_result_int64, {at(5), at(5)}, {4, 9});
    EXPECT_EQ(values_of<std::int64_t>(window(aggregation_type::last, same_time)),
              (std::vector<std::int64_t>{9, 9}));
    EXPECT_EQ(values_of<std::int64_t>(window(aggregation_type::first, same_time)),
              (std::vector<std::int64_t>{4, 4}));

    // The partial result of min counts the non-NULL values.
    const auto partial = partials_of(window(aggregation_type::min, doubles({3.0, nan, 1.0, 1.0})));
    ASSERT_FALSE(partial.empty());
    const auto & point = std::get<yvo::data_point<double>>(partial.front());
    EXPECT_EQ(point.count, 3u);
    EXPECT_EQ(point.timestamp, at(3));
}

TEST(window_kernels, counts_and_changes)
{
    run_whole_partition_cases({
        {"count skips NULL", aggregation_type::count, int_rows({5, null_int, 5, 6}), 3.0},
        {"count skips empty strings", aggregation_type::count, strings({"a", "", "b"}), 2.0},
        {"adjacent count", aggregation_type::adjacent_count, int_rows({5, null_int, 5, 6}), 1.0},
        {"adjacent count of zeros", aggregation_type::adjacent_count, doubles({0.0, -0.0}), 0.0},
        {"adjacent count of strings", aggregation_type::adjacent_count, strings({"ab", "ab", "abc"}), 1.0},
        {"distinct count", aggregation_type::distinct_count, int_rows({5, null_int, 5, 7}), 2.0},
        {"median", aggregation_type::median, int_rows({5, null_int, 5, 7}), 5.0},
    });
    for (const auto type :
         {aggregation_type::count, aggregation_type::distinct_count, aggregation_type::adjacent_count})
        EXPECT_EQ(window(type, int_rows({1}))->value_type, yvo_query_result_count);
}

TEST(window_kernels, accumulated_arrays)
{
    const auto out = window(aggregation_type::array_accum, doubles({1.5, nan, 2.5, 1.5}));
    EXPECT_EQ(out->value_type, yvo_query_result_array_double);
    for (const auto & array : values_of<yvo::query::result_array<double>>(out)) {
        ASSERT_TRUE(array);
        EXPECT_EQ(*array, (std::vector<double>{1.5, 2.5, 1.5}));
    }

    // Strings over a sliding second: each row the texts of its frame.
    const auto texts = strings({"a", "b", "c"});
    const auto sliding = window(aggregation_type::array_accum, texts, around_row(seconds_of_duration(1)));
    EXPECT_EQ(sliding->value_type, yvo_query_result_array_string);
    std::vector<std::vector<std::string>> got;
    for (const auto & array : values_of<yvo::query::result_array<yvo_string_t>>(sliding)) {
        got.emplace_back();
        for (const auto & s : *array)
            got.back().emplace_back(s.data, s.length);
    }
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"a"}, {"a", "b"}, {"b", "c"}}));

    // Blobs, with an empty one left out.
    const auto blob_rows = strings({"x", "", "y"}, yvo_query_result_blob);
    const auto blobs_out = window(aggregation_type::array_accum, blob_rows);
    EXPECT_EQ(blobs_out->value_type, yvo_query_result_array_blob);
    for (const auto & array : values_of<yvo::query::result_array<yvo_blob_t>>(blobs_out))
        EXPECT_EQ(array->size(), 2u);

    // A count column accumulates into an array of int64.
    auto counts = series<std::int64_t>(yvo_query_result_count, {3, 4});
    const auto count_arrays = window(aggregation_type::array_accum, counts);
    EXPECT_EQ(count_arrays->value_type, yvo_query_result_array_int64);
    for (const auto & array : values_of<yvo::query::result_array<std::int64_t>>(count_arrays))
        EXPECT_EQ(*array, (std::vector<std::int64_t>{3, 4}));
}

TEST(window_kernels, histograms_and_digests)
{
    const auto histogram = partials_of(window(aggregation_type::histogram, int_rows({5, null_int, 5, 7})));
    ASSERT_EQ(histogram.size(), 4u);
    for (const auto & result : histogram) {
        const auto & map = std::get<yvo::frequency_map<std::int64_t>>(result);
        EXPECT_EQ(map.counts.size(), 2u);
        EXPECT_EQ(map.counts.at(5), 2u);
        EXPECT_EQ(map.counts.at(7), 1u);
    }

    const auto tdigest =
        partials_of(window(aggregation_type::tdigest, int_rows({(std::int64_t{1} << 53) + 1})));
    ASSERT_EQ(tdigest.size(), 1u);
    const auto & digest = std::get<yvo::tdigest>(tdigest.front());
    EXPECT_EQ(digest.compression, 100u);
    ASSERT_EQ(digest.centroids.size(), 1u);
    EXPECT_EQ(digest.centroids.front().mean, 9007199254740992.0);

    const auto qdigest = partials_of(window(aggregation_type::qdigest, int_rows({4, null_int, 4, 9})));
    ASSERT_EQ(qdigest.size(), 4u);
    EXPECT_EQ(std::get<yvo::qdigest<std::int64_t>>(qdigest.front()).total, 3u);
    const auto infinite = partials_of(window(aggregation_type::qdigest, doubles({inf, nan})));
    EXPECT_EQ(std::get<yvo::qdigest<double>>(infinite.front()).total, 0u);

    EXPECT_EQ(window(aggregation_type::approximate_median, int_rows({1, 2, 3}))->value_type,
              yvo_query_result_int64);
    EXPECT_EQ(window(aggregation_type::median, int_rows({1, 2, 3}))->value_type, yvo_query_result_double);
}

// A kind the aggregator does not take: a frame with rows cannot finish, an
// empty frame gives NULL. The aggregations without an aggregator of their
// own skip NULL rows first.
TEST(window_kernels, refused_kinds_and_the_invalid_aggregator)
{
    const auto times = stamped<yvo::timespec>(yvo_query_result_timestamp, {at(1), at(2)}, {at(10), at(20)});
    EXPECT_NE(thrown_code([&] { window(aggregation_type::sum, times); }), 0);

    range_clause before_everything;
    before_everything.end = yvo::timespec{0, 0};
    const auto empty_frames = window(aggregation_type::sum, times, before_everything);
    ASSERT_EQ(empty_frames->size(), 2u);
    for (const auto & p : partials_of(empty_frames))
        EXPECT_EQ(p.index(), 0u);

    // Histogram columns keep what they cannot convert.
    const auto arrays = window(aggregation_type::array_accum, doubles({1.0}));
    const auto over_arrays = window(aggregation_type::histogram, arrays);
    ASSERT_EQ(over_arrays->size(), 1u);
    EXPECT_EQ(partials_of(over_arrays).front().index(), 2u);

    EXPECT_NE(thrown_code([&] { window(aggregation_type::covariance, doubles({1.0})); }), 0);
    const auto all_null = window(aggregation_type::covariance, doubles({nan, nan}));
    for (const auto & p : partials_of(all_null))
        EXPECT_EQ(p.index(), 0u);
}

} // namespace YVO_FILE_ID
