#include "grouping_support.hpp"
#include "support/close_values.hpp"

#include "query_results/columns/column_aggregation.hpp"
#include "query_results/group_by/general_path.hpp"
#include "records/aggregation/final_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace YVO_FILE_ID {

using grouping_support::at;
using grouping_support::clause_of;
using grouping_support::grouping;
using grouping_support::hours;
using grouping_support::make_column;
using yvo::aggregation_type;
using yvo::aggregation::partial_result;

constexpr aggregation_type variances[] = {aggregation_type::sample_variance, aggregation_type::sample_stddev,
                                          aggregation_type::population_variance,
                                          aggregation_type::population_stddev};

double finish(const partial_result & result, aggregation_type type)
{
    yvo::aggregation::final_result out{type};
    EXPECT_FALSE(yvo::aggregation::final_transform(result, type, out));
    const auto * value = std::get_if<double>(&out.value);
    return value ? *value : std::nan("");
}

// What the two-pass reference says `type` finishes as.
long double expected(const close_values::two_pass & reference, aggregation_type type)
{
    switch (type) {
    case aggregation_type::sample_variance:
        return reference.sample_variance;
    case aggregation_type::sample_stddev:
        return std::sqrt(reference.sample_variance);
    case aggregation_type::population_variance:
        return reference.population_variance;
    default:
        return std::sqrt(reference.population_variance);
    }
}

void expect_close(double got, const close_values::two_pass & reference, aggregation_type type,
                  const std::string & what)
{
    EXPECT_GE(got, 0.0) << what << " type " << static_cast<int>(type);
    EXPECT_TRUE(close_values::close_to(got, expected(reference, type)))
        << what << " type " << static_cast<int>(type) << ": " << got << " against "
        << static_cast<double>(expected(reference, type));
}

std::shared_ptr<yvo::query::timestamped_column> doubles_at_one_second(const std::vector<double> & values)
{
    std::vector<std::pair<yvo::timespec, double>> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.emplace_back(at(static_cast<std::int64_t>(i) + 1), values[i]);
    return make_column<double>(yvo_query_result_double, rows);
}

TEST(moment_stability, whole_columns_of_large_close_values)
{
    for (const auto & family : close_values::families)
        for (const std::size_t n : close_values::sizes) {
            const auto values = close_values::draw(family, n, static_cast<std::uint32_t>(n));
            const close_values::two_pass reference{values};
            const auto column = doubles_at_one_second(values);
            for (const auto type : variances)
                expect_close(finish(yvo::query::fold_column(*column, type), type), reference, type,
                             close_values::describe(family, n));
        }
}

// One column holding, per hour, a set of each size; grouped by hour on the
// lean path and, column by column, on the general path.
TEST(moment_stability, group_by_buckets_of_large_close_values)
{
    for (const auto & family : close_values::families) {
        std::vector<std::pair<yvo::timespec, double>> rows;
        std::vector<close_values::two_pass> references;
        for (std::size_t bucket = 0; bucket < std::size(close_values::sizes); ++bucket) {
            const std::size_t n = close_values::sizes[bucket];
            const auto values = close_values::draw(family, n, static_cast<std::uint32_t>(100 + n));
            references.emplace_back(values);
            for (std::size_t i = 0; i < n; ++i)
                rows.emplace_back(at(static_cast<std::int64_t>(bucket * 3600 + i)), values[i]);
        }
        for (const auto type : variances) {
            const auto clause = clause_of(0, hours(1));
            grouping lean;
            lean.value(make_column<double>(yvo_query_result_double, rows), type);
            const auto lean_groups = lean.run(clause);

            grouping general;
            general.value(make_column<double>(yvo_query_result_double, rows), type);
            yvo::query::detail::group_table general_groups;
            const yvo::query::detail::column_walk walk{general.arena, general_groups, 0, 1,
                                                       clause,        general.keys};
            yvo::query::detail::aggregate_general(yvo::aggregation::make_aggregator(type),
                                                  general.values.begins[0], general.values.ends[0], walk);

            for (std::size_t bucket = 0; bucket < references.size(); ++bucket) {
                const yvo::query::detail::raw_group group{at(static_cast<std::int64_t>(bucket * 3600)), {}};
                const auto what = close_values::describe(family, close_values::sizes[bucket]);
                expect_close(finish(lean_groups.at(group).at(0), type), references[bucket], type,
                             what + " lean");
                expect_close(finish(general_groups.at(group).at(0), type), references[bucket], type,
                             what + " general");
            }
        }
    }
}

TEST(moment_stability, the_reported_sets)
{
    // Two values 1.35e-3 apart near 1e9: a sample variance of 9.1e-7, not 255.78.
    const std::vector<double> pair{999999999.9996742, 1000000000.0010254};
    const close_values::two_pass reference{pair};
    const auto column = doubles_at_one_second(pair);
    expect_close(finish(yvo::query::fold_column(*column, aggregation_type::sample_variance),
                        aggregation_type::sample_variance),
                 reference, aggregation_type::sample_variance, "pair near 1e9");
    // Three values near 1e9 evenly spaced: no skew at all, not -2.1e8. (A
    // spread whose variance is below the thresholds of 1e-9 gives NaN and -3
    // by definition.)
    const auto three = doubles_at_one_second({1e9 - 1, 1e9, 1e9 + 1});
    EXPECT_NEAR(
        finish(yvo::query::fold_column(*three, aggregation_type::skewness), aggregation_type::skewness), 0.0,
        1e-3);
    EXPECT_NEAR(
        finish(yvo::query::fold_column(*three, aggregation_type::kurtosis), aggregation_type::kurtosis), -1.5,
        1e-3);
}

// The int64 mean and the quadratic mean over one int64 column, whole and in
// one GROUP BY bucket: the quadratic mean and the doubles keep the true
// values, the int64 mean divides the wrapped sum as the nodes' sums give it.
TEST(moment_stability, int64_means_of_the_wrapped_sum_and_true_quadratic_means)
{
    struct row
    {
        aggregation_type type;
        std::vector<std::int64_t> values;
        std::int64_t int_value;
        double double_value;
    };
    const row cases[] = {
        {aggregation_type::quadratic_mean, {4'000'000'000}, 4'000'000'000, 4e9},
        {aggregation_type::sum_of_squares, {4'000'000'000}, std::numeric_limits<std::int64_t>::max(), 1.6e19},
        {aggregation_type::arithmetic_mean,
         {5'000'000'000'000'000'000, 5'000'000'000'000'000'000},
         -4'223'372'036'854'775'808,
         5e18},
        {aggregation_type::arithmetic_mean, {-556'784, -556'785}, -556'784, -556'784.5},
        {aggregation_type::arithmetic_mean,
         {-std::numeric_limits<std::int64_t>::max(), -std::numeric_limits<std::int64_t>::max()},
         1,
         -9223372036854775807.0},
        // The wrapped sum still comes out as the specified sum.
        {aggregation_type::sum,
         {5'000'000'000'000'000'000, 5'000'000'000'000'000'000},
         -8'446'744'073'709'551'616,
         1e19},
    };
    for (const auto & c : cases) {
        std::vector<std::pair<yvo::timespec, std::int64_t>> rows;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            rows.emplace_back(at(static_cast<std::int64_t>(i)), c.values[i]);
        const auto column = make_column<std::int64_t>(yvo_query_result_int64, rows);
        grouping g;
        g.value(column, c.type);
        const auto groups = g.run(clause_of(0, hours(1)));
        const partial_result folded[] = {yvo::query::fold_column(*column, c.type),
                                         groups.at(yvo::query::detail::raw_group{at(0), {}}).at(0)};
        for (const auto & result : folded) {
            yvo::aggregation::final_result out{c.type};
            ASSERT_FALSE(yvo::aggregation::final_transform(result, c.type, out));
            const auto & value = std::get<yvo::aggregation::int_result_t>(out.value);
            EXPECT_EQ(value.int_value, c.int_value) << static_cast<int>(c.type) << " " << c.values.front();
            EXPECT_EQ(value.double_value, c.double_value)
                << static_cast<int>(c.type) << " " << c.values.front();
        }
    }
}

} // namespace YVO_FILE_ID
