#include "kernel/aggregators/row_window_aggregate.hpp"
#include "query_results/columns/final_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

namespace yvo::kernel {
namespace {

// One window over all the values, finished as `type`.
template <typename X> double whole(const X & aggregator, aggregation_type type, std::vector<double> values)
{
    column<double> c;
    for (std::size_t i = 0; i < values.size(); ++i)
        c.timestamps.push_back(std::chrono::nanoseconds{static_cast<std::int64_t>(i)});
    c.values.assign(values.begin(), values.end());
    column<double> out;
    const auto failed = row_window_aggregate(out, aggregator, type, values.size(), values.size(), c,
                                             c.timestamps.begin(), c.timestamps.end());
    EXPECT_FALSE(failed) << failed.message();
    return out.values.empty() ? std::nan("") : out.values[0];
}

TEST(window_numerics, means_and_moments_to_the_last_bit)
{
    // The last bit of this one is the final transform's choice (it takes whole
    // powers of two out of the root exactly), not the kernel's.
    EXPECT_NEAR(whole(aggregation::geometric_mean_aggregator{}, aggregation_type::geometric_mean, {2, 8}),
                4.0, 1e-15);
    EXPECT_EQ(whole(aggregation::geometric_mean_aggregator{}, aggregation_type::geometric_mean,
                    std::vector<double>(1075, 1.0)),
              1.0);
    EXPECT_EQ(whole(aggregation::harmonic_mean_aggregator{}, aggregation_type::harmonic_mean, {1, 2, 4}),
              1.7142857142857142);
    EXPECT_EQ(whole(aggregation::kurtosis_aggregator{}, aggregation_type::kurtosis, {2, 4, 4, 4, 5, 5, 7, 9}),
              -0.21875);
    EXPECT_DOUBLE_EQ(whole(aggregation::skewness_aggregator{}, aggregation_type::skewness, {0, 0, 3}),
                     1 / std::sqrt(2.0));
}

TEST(window_numerics, merged_moments_finish_as_variances)
{
    const aggregation::partial_result merged = aggregation::variance_aggregator{}.merge_results(
        aggregation::moments<2>{3, {6.0, 14.0}}, aggregation::moments<2>{2, {9.0, 41.0}});
    struct row
    {
        aggregation_type type;
        double value;
    };
    for (const auto & r :
         {row{aggregation_type::population_variance, 2.0}, row{aggregation_type::sample_variance, 2.5}}) {
        aggregation::final_result out{r.type};
        ASSERT_FALSE(aggregation::final_transform(merged, r.type, out));
        EXPECT_EQ(std::get<double>(out.value), r.value);
    }
}

} // namespace
} // namespace yvo::kernel
