#include "column_test_support.hpp"

#include "query_results/columns/column_aggregation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::aggregation_type;
using yvo::query::apply_aggregation;
using yvo::query::fold_column;
namespace agg = yvo::aggregation;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();

column_ptr stamps(std::vector<yvo::timespec> values)
{
    return series<yvo::timespec>(yvo_query_result_timestamp, std::move(values));
}

column_ptr blobs(std::vector<std::string_view> values)
{
    return strings(std::move(values), yvo_query_result_blob);
}

column_ptr double_array_column(std::size_t rows)
{
    auto column = yvo::query::make_result_column(yvo_query_result_array_double);
    auto & s = std::get<storage<yvo::query::result_array<double>>>(column->storage);
    for (std::size_t i = 0; i < rows; ++i)
        s.push_back(at(static_cast<std::int64_t>(i)), std::make_shared<const std::vector<double>>(1, 1.0));
    return column;
}

template <typename Alternative> const Alternative & as(const agg::partial_result & result)
{
    return std::get<Alternative>(result.as_variant());
}

double one_double(const column_ptr & column)
{
    const auto values = values_of<double>(column);
    EXPECT_EQ(values.size(), 1u);
    return values.empty() ? null_double : values[0];
}

std::int64_t one_int(const column_ptr & column)
{
    const auto values = values_of<std::int64_t>(column);
    EXPECT_EQ(values.size(), 1u);
    return values.empty() ? null_int : values[0];
}

TEST(column_aggregation, output_kinds)
{
    struct row
    {
        int type;
        yvo_query_result_value_type_t input;
        yvo_query_result_value_type_t output;
    };
    const row rows[] = {
        {0, yvo_query_result_string, yvo_query_result_string},
        {9, yvo_query_result_int64, yvo_query_result_int64},
        {5, yvo_query_result_int64, yvo_query_result_double},
        {8, yvo_query_result_blob, yvo_query_result_count},
        {22, yvo_query_result_double, yvo_query_result_count},
        {29, yvo_query_result_double, yvo_query_result_count},
        {23, yvo_query_result_double, yvo_query_result_none},
        {34, yvo_query_result_int64, yvo_query_result_double},
        {39, yvo_query_result_double, yvo_query_result_int64},
        {41, yvo_query_result_int64, yvo_query_result_double},
        {46, yvo_query_result_double, yvo_query_result_timestamp},
        {51, yvo_query_result_int64, yvo_query_result_timestamp},
        {38, yvo_query_result_none, yvo_query_result_none},
        {38, yvo_query_result_double, yvo_query_result_array_double},
        {38, yvo_query_result_blob, yvo_query_result_array_blob},
        {38, yvo_query_result_count, yvo_query_result_array_string},
        {38, yvo_query_result_string, yvo_query_result_array_string},
        {38, yvo_query_result_array_int64, yvo_query_result_array_int64},
        {200, yvo_query_result_double, yvo_query_result_none},
    };
    for (const auto & r : rows)
        EXPECT_EQ(yvo::query::aggregation_output_kind(static_cast<aggregation_type>(r.type), r.input),
                  r.output)
            << r.type << " " << r.input;
}

TEST(column_aggregation, empty_and_null_columns)
{
    // Every aggregator and storage kind folds nothing into the empty result.
    const column_ptr empties[] = {ints({}), doubles({}), blobs({}), stamps({}), double_array_column(0)};
    for (int type = 0; type <= 52; ++type) {
        for (const auto & column : empties)
            EXPECT_EQ(fold_column(*column, static_cast<aggregation_type>(type)).index(), 0u) << type;
    }
    // Null rows count as no rows, except for a kind the aggregator does not take.
    EXPECT_EQ(fold_column(*doubles({null_double, null_double}), aggregation_type::sum).index(), 0u);
    EXPECT_EQ(fold_column(*ints({null_int}), aggregation_type::tdigest).index(), 0u);
    EXPECT_EQ(fold_column(*blobs({""}), aggregation_type::sum).index(), 2u);
    EXPECT_EQ(fold_column(*double_array_column(1), aggregation_type::count).index(), 2u);

    EXPECT_EQ(one_int(apply_aggregation(ints({}), aggregation_type::count)), 0);
    EXPECT_EQ(one_int(apply_aggregation(ints({null_int}), aggregation_type::max)), null_int);
    EXPECT_TRUE(std::isnan(one_double(apply_aggregation(doubles({}), aggregation_type::sum))));
    // The point of an aggregation without a group is at the null timestamp.
    const auto counted = apply_aggregation(ints({1, 2}), aggregation_type::count);
    EXPECT_EQ(seconds_of(counted), std::vector<std::int64_t>{null_int});
    EXPECT_EQ(counted->aggregation, aggregation_type::count);
    EXPECT_EQ(counted->partial_results.size(), 1u);
    // A missing column is an empty one of kind none.
    EXPECT_EQ(one_int(apply_aggregation(nullptr, aggregation_type::count)), 0);
}

TEST(column_aggregation, refused_kinds_fail_at_finishing)
{
    EXPECT_EQ(code_of([] { apply_aggregation(double_array_column(1), aggregation_type::count); }),
              yvo_e_internal_remote);
    EXPECT_EQ(code_of([] { apply_aggregation(blobs({"a"}), aggregation_type::sum); }), yvo_e_internal_remote);
    EXPECT_EQ(code_of([] {
                  apply_aggregation(stamps({{1, 0}}), aggregation_type::kurtosis);
              }),
              yvo_e_internal_remote);
    // Aggregations without an aggregator.
    EXPECT_EQ(code_of([] { apply_aggregation(ints({1}), aggregation_type::row_number); }),
              yvo_e_not_implemented);
    EXPECT_EQ(code_of([] { apply_aggregation(doubles({1.0}), aggregation_type::slope); }),
              yvo_e_not_implemented);
    const auto slope = apply_aggregation(doubles({null_double}), aggregation_type::slope);
    EXPECT_EQ(slope->value_type, yvo_query_result_double);
    EXPECT_TRUE(std::isnan(one_double(slope)));
    // A t-digest point has no value, so an invalid digest is only filed.
    const auto digest = apply_aggregation(stamps({{1, 0}}), aggregation_type::tdigest);
    EXPECT_EQ(digest->partial_results.begin()->second.index(), 2u);
}

// A computed argument's kind is known only once computed: a kind the
// aggregation does not take is the statement's type error, with the message
// a table's column of that kind gets, not a failure of the finished result.
TEST(column_aggregation, a_computed_argument_of_a_refused_kind_is_a_type_error)
{
    try {
        yvo::query::apply_aggregation_of_computed(blobs({"a"}), aggregation_type::sum, "sum((s || s))");
        ADD_FAILURE() << "a sum of texts";
    } catch (const yvo::api_exception & refused) {
        EXPECT_EQ(refused.code(), yvo_e_incompatible_type);
        EXPECT_STREQ(refused.what(), "Unsupported aggregation: sum((s || s)).");
    }
    EXPECT_EQ(code_of([] {
                  yvo::query::apply_aggregation_of_computed(ints({1}), aggregation_type::row_number, "x");
              }),
              yvo_e_not_implemented)
        << "other failures pass as they are";
    EXPECT_EQ(
        one_int(yvo::query::apply_aggregation_of_computed(ints({2, 3}), aggregation_type::sum, "sum(x)")), 5);
    EXPECT_EQ(
        one_int(yvo::query::apply_aggregation_of_computed(blobs({}), aggregation_type::count, "count(x)")), 0)
        << "an empty column has no kind to refuse";
}

TEST(column_aggregation, extremes_keep_the_first_winner)
{
    const auto min = fold_column(*ints({5, 2, 2}), aggregation_type::min);
    EXPECT_EQ(as<yvo::data_point<std::int64_t>>(min).value, 2);
    EXPECT_EQ(as<yvo::data_point<std::int64_t>>(min).timestamp, at(2));
    EXPECT_EQ(as<yvo::data_point<std::int64_t>>(min).count, 3u);

    EXPECT_EQ(one_int(apply_aggregation(ints({-7, 7}), aggregation_type::abs_max)), -7);
    EXPECT_EQ(one_int(apply_aggregation(ints({3, -3}), aggregation_type::abs_min)), 3);
    EXPECT_EQ(one_double(apply_aggregation(doubles({1.5, null_double, -4.0}), aggregation_type::abs_max)),
              -4.0);
    const auto latest = apply_aggregation(stamps({{3, 5}, {3, 7}, {-9, 0}}), aggregation_type::max);
    EXPECT_EQ(values_of<yvo::timespec>(latest), std::vector<yvo::timespec>{yvo::timespec(3, 7)});
    // The timestamp form gives the chosen row's time.
    const auto when = apply_aggregation(ints({5, 2, 9}), aggregation_type::min_timestamp);
    EXPECT_EQ(values_of<yvo::timespec>(when), std::vector<yvo::timespec>{at(2)});
    // The smallest int64 is null and never aggregated.
    EXPECT_EQ(one_int(apply_aggregation(ints({null_int, 4}), aggregation_type::min)), 4);
}

TEST(column_aggregation, first_and_last_by_timestamp)
{
    const auto rows = column_of<std::int64_t>(yvo_query_result_int64, {{20, 1}, {10, 2}, {30, 3}});
    EXPECT_EQ(one_int(apply_aggregation(rows, aggregation_type::first)), 2);
    EXPECT_EQ(one_int(apply_aggregation(rows, aggregation_type::last)), 3);

    const auto ties = column_of<yvo::shared_buffer>(yvo_query_result_string,
                                                    {{5, text("a")}, {2, text("b")}, {2, text("c")}});
    EXPECT_EQ(texts_of(apply_aggregation(ties, aggregation_type::first)), std::vector<std::string>{"b"});
    EXPECT_EQ(texts_of(apply_aggregation(ties, aggregation_type::last)), std::vector<std::string>{"a"});
    const auto two = column_of<yvo::shared_buffer>(yvo_query_result_string, {{2, text("b")}, {2, text("c")}});
    EXPECT_EQ(texts_of(apply_aggregation(two, aggregation_type::last)), std::vector<std::string>{"c"});
    EXPECT_EQ(as<yvo::data_point<yvo::shared_buffer>>(fold_column(*two, aggregation_type::last)).count, 1u);

    const auto when = apply_aggregation(rows, aggregation_type::last_timestamp);
    EXPECT_EQ(values_of<yvo::timespec>(when), std::vector<yvo::timespec>{at(30)});
}

TEST(column_aggregation, adjacent_counts)
{
    struct adjacent_case
    {
        column_ptr column;
        std::int64_t changes;
    };
    const adjacent_case cases[] = {
        {ints({1, 1, 2, 2, 1}), 2},
        {ints({7}), 0},
        {doubles({0.0, -0.0}), 0},
        {doubles({1.0, null_double, 1.0, 2.0}), 1},
        // Equal bytes in different buffers are no change.
        {strings({"ab", "ab", "b"}), 1},
        {blobs({"x", "x"}), 0},
        {stamps({{1, 1}, {1, 2}, {1, 2}}), 1},
    };
    for (const auto & c : cases)
        EXPECT_EQ(one_int(apply_aggregation(c.column, aggregation_type::adjacent_count)), c.changes);
    EXPECT_EQ(as<agg::adjacent_count_result<std::int64_t>>(
                  fold_column(*ints({1, 1, 2, 2, 1}), aggregation_type::adjacent_count))
                  .count,
              5u);
}

TEST(column_aggregation, means_and_moments)
{
    struct mean_case
    {
        aggregation_type type;
        column_ptr column;
        double expected;
    };
    const mean_case cases[] = {
        {aggregation_type::harmonic_mean, ints({2, 4}), 2.0 / (0.5 + 0.25)},
        {aggregation_type::harmonic_mean, doubles({2.0, -2.0}), null_double},
        {aggregation_type::harmonic_mean, doubles({2.0, 0.0}), 0.0},
        {aggregation_type::geometric_mean, ints({2, 8}), 4.000000000000001}, // two rounded roots
        {aggregation_type::geometric_mean, doubles({-2.0, 8.0}), null_double},
        {aggregation_type::geometric_mean, doubles({0.0, 8.0}), 0.0},
        {aggregation_type::kurtosis, doubles({4.0}), -3.0},
        {aggregation_type::kurtosis, ints({3, 3, 3}), -3.0},
        {aggregation_type::population_variance, ints({1, 3}), 1.0},
    };
    for (const auto & c : cases) {
        const auto column = apply_aggregation(c.column, c.type);
        EXPECT_EQ(column->value_type, yvo_query_result_double);
        EXPECT_TRUE(same_double(one_double(column), c.expected)) << static_cast<int>(c.type);
    }
    // A long product neither overflows nor underflows: the mantissa stays
    // normalised after every multiply.
    std::vector<double> large(2000, 1e300);
    EXPECT_NEAR(one_double(apply_aggregation(doubles(large), aggregation_type::geometric_mean)) / 1e300, 1.0,
                1e-12);
    const auto product =
        as<agg::product_result>(fold_column(*doubles(large), aggregation_type::geometric_mean));
    EXPECT_GE(std::fabs(product.mantissa), 0.5);
    EXPECT_LT(std::fabs(product.mantissa), 1.0);
}

TEST(column_aggregation, counts_and_sums)
{
    EXPECT_EQ(one_int(apply_aggregation(blobs({"a", "", "bc"}), aggregation_type::count)), 2);
    EXPECT_EQ(
        one_int(apply_aggregation(stamps({{1, 0}, yvo::timespec::null(), {0, 5}}), aggregation_type::count)),
        2);

    const auto sum = fold_column(*doubles({inf, -inf, 5.0}), aggregation_type::sum);
    EXPECT_EQ(as<agg::accumulation_result<double>>(sum).count, 3u);
    EXPECT_TRUE(std::isnan(as<agg::accumulation_result<double>>(sum).value));

    // The plain sum wraps while its double keeps the magnitude.
    const auto wrapped =
        as<agg::accumulation_result<std::int64_t>>(fold_column(*ints({int_max, 2}), aggregation_type::sum));
    EXPECT_EQ(wrapped.int_value, std::numeric_limits<std::int64_t>::min() + 1);
    EXPECT_DOUBLE_EQ(wrapped.value, 9223372036854775809.0);

    // Magnitudes and products saturate.
    struct saturating_case
    {
        aggregation_type type;
        std::vector<std::int64_t> values;
        std::int64_t expected;
    };
    const saturating_case cases[] = {
        {aggregation_type::sum_of_squares, {3'037'000'500, 1}, int_max},
        {aggregation_type::sum_of_abs, {int_max, -5}, int_max},
        {aggregation_type::product, {int_max / 2, 3}, int_max},
        {aggregation_type::product, {int_max / 2, -3}, std::numeric_limits<std::int64_t>::min() + 1},
        {aggregation_type::spread, {-int_max, int_max}, int_max},
        {aggregation_type::sum_of_abs_changes, {-int_max, int_max, 0}, int_max},
        {aggregation_type::sum_of_abs, {-3, 4, null_int}, 7},
        {aggregation_type::sum_of_squares, {-3, 4}, 25},
        {aggregation_type::arithmetic_mean, {1, 4}, 2},
    };
    for (const auto & c : cases)
        EXPECT_EQ(one_int(apply_aggregation(ints(c.values), c.type)), c.expected) << static_cast<int>(c.type);
    EXPECT_DOUBLE_EQ(one_double(apply_aggregation(doubles({-1.5, 2.0}), aggregation_type::sum_of_abs)), 3.5);
}

TEST(column_aggregation, spread_and_changes_follow_time)
{
    const auto spread = as<agg::minmax_result<yvo::data_point<double>>>(
        fold_column(*doubles({1.0, 5.0, 1.0, 5.0}), aggregation_type::spread));
    EXPECT_EQ(spread.min.timestamp, at(1));
    EXPECT_EQ(spread.max.timestamp, at(2));
    EXPECT_EQ(spread.count, 4u);

    const auto in_order = column_of<std::int64_t>(yvo_query_result_int64, {{1, 1}, {2, 4}, {3, 2}});
    EXPECT_EQ(one_int(apply_aggregation(in_order, aggregation_type::sum_of_abs_changes)), 5);
    // A row earlier than the running first goes in front; any other after
    // the running last.
    const auto shuffled = column_of<std::int64_t>(yvo_query_result_int64, {{3, 2}, {1, 1}, {2, 4}});
    EXPECT_EQ(one_int(apply_aggregation(shuffled, aggregation_type::sum_of_abs_changes)), 3);
}

TEST(column_aggregation, arrays_accumulate_non_null_values)
{
    const auto accumulated = apply_aggregation(ints({3, null_int, 7}), aggregation_type::array_accum);
    ASSERT_EQ(accumulated->value_type, yvo_query_result_array_int64);
    const auto arrays = values_of<yvo::query::result_array<std::int64_t>>(accumulated);
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(*arrays[0], (std::vector<std::int64_t>{3, 7}));
    EXPECT_EQ(fold_column(*ints({null_int}), aggregation_type::array_accum).index(), 0u);

    // A timestamp with null seconds is null whatever its nanoseconds.
    const auto times = fold_column(*stamps({{std::numeric_limits<std::int64_t>::min(), 3}, {4, 0}}),
                                   aggregation_type::array_accum);
    EXPECT_EQ(*as<yvo::data_array<yvo::timespec>>(times).values,
              (std::vector<yvo::timespec, tbb::scalable_allocator<yvo::timespec>>{{4, 0}}));

    const auto texts = apply_aggregation(strings({"ab", "", "c"}), aggregation_type::array_accum);
    ASSERT_EQ(texts->value_type, yvo_query_result_array_string);
    const auto text_arrays = values_of<yvo::query::result_array<yvo_string_t>>(texts);
    ASSERT_EQ(text_arrays.size(), 1u);
    ASSERT_EQ(text_arrays[0]->size(), 2u);
    EXPECT_EQ(std::string_view((*text_arrays[0])[1].data, (*text_arrays[0])[1].length), "c");

    // Counts go into the array of strings as their decimal texts.
    auto counts = yvo::query::make_result_column(yvo_query_result_count);
    std::get<storage<std::int64_t>>(counts->storage).push_back(at(1), 42);
    const auto counted = apply_aggregation(counts, aggregation_type::array_accum);
    ASSERT_EQ(counted->value_type, yvo_query_result_array_string);
    const auto count_arrays = values_of<yvo::query::result_array<yvo_string_t>>(counted);
    EXPECT_EQ(std::string_view((*count_arrays[0])[0].data, (*count_arrays[0])[0].length), "42");
}

TEST(column_aggregation, none_gives_no_value)
{
    EXPECT_EQ(fold_column(*ints({1, 2}), aggregation_type::none).index(), 0u);
    EXPECT_EQ(fold_column(*blobs({"a"}), aggregation_type::none).index(), 0u);
    EXPECT_EQ(fold_column(*double_array_column(1), aggregation_type::none).index(), 2u);
}

TEST(column_aggregation, histograms)
{
    const auto map = as<yvo::frequency_map<std::int64_t>>(
        fold_column(*ints({3, 3, null_int, 5}), aggregation_type::distinct_count));
    EXPECT_EQ(map.counts.size(), 2u);
    EXPECT_EQ(map.counts.at(3), 2u);
    EXPECT_EQ(map.counts.at(5), 1u);
    EXPECT_EQ(one_int(apply_aggregation(ints({3, 3, null_int, 5}), aggregation_type::distinct_count)), 2);

    EXPECT_EQ(as<yvo::frequency_map<yvo::shared_buffer>>(
                  fold_column(*blobs({"ab", "ab"}), aggregation_type::histogram))
                  .counts.size(),
              1u);
    EXPECT_EQ(as<yvo::frequency_map<double>>(fold_column(*doubles({0.0, -0.0}), aggregation_type::histogram))
                  .counts.size(),
              1u);
    EXPECT_EQ(as<yvo::frequency_map<yvo::timespec>>(
                  fold_column(*stamps({{1, 1}, {1, 2}}), aggregation_type::histogram))
                  .counts.size(),
              2u);
    // A histogram point holds no value; the map stays with the column.
    const auto histogram = apply_aggregation(ints({1}), aggregation_type::histogram);
    EXPECT_EQ(one_int(histogram), null_int);
    EXPECT_EQ(histogram->partial_results.begin()->second.index(), 29u);
    EXPECT_DOUBLE_EQ(one_double(apply_aggregation(ints({1, 3, 10}), aggregation_type::median)), 3.0);
}

TEST(column_aggregation, digests)
{
    const auto doubles_digest =
        as<yvo::qdigest<double>>(fold_column(*doubles({1.5, inf}), aggregation_type::qdigest));
    EXPECT_EQ(doubles_digest.total, 1u);
    EXPECT_EQ(doubles_digest.min, 1.5);

    const auto fives =
        as<yvo::qdigest<std::int64_t>>(fold_column(*ints({5, null_int, 5}), aggregation_type::qdigest));
    EXPECT_EQ(fives.total, 2u);
    EXPECT_EQ(fives.min, 5);
    EXPECT_EQ(fives.max, 5);
    ASSERT_EQ(fives.nodes.size(), 1u);
    EXPECT_EQ(fives.nodes.begin()->second, 2u);

    for (const auto & values : {std::vector<std::int64_t>{1, 4}, std::vector<std::int64_t>{4, 1}}) {
        const auto d = as<yvo::qdigest<std::int64_t>>(fold_column(*ints(values), aggregation_type::qdigest));
        EXPECT_EQ(d.min, 1);
        EXPECT_EQ(d.max, 4);
        EXPECT_EQ(d.range, 4);
        EXPECT_EQ(d.universe, 4u);
        EXPECT_EQ(d.total, 2u);
    }
    EXPECT_EQ(fold_column(*stamps({{1, 0}}), aggregation_type::qdigest).index(), 2u);
    EXPECT_DOUBLE_EQ(one_int(apply_aggregation(ints({1, 2, 3, 4, 5}), aggregation_type::approximate_median)),
                     3);

    const auto t =
        as<yvo::tdigest>(fold_column(*doubles({2.0, 1.0, null_double}), aggregation_type::tdigest));
    EXPECT_EQ(t.compression, 100u);
    EXPECT_EQ(t.total(), 2u);
    EXPECT_EQ(fold_column(*doubles({null_double}), aggregation_type::tdigest).index(), 0u);
}

} // namespace YVO_FILE_ID
