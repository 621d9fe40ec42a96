#include "query_results/fill/interpolation_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

// Named after the file, so that its helpers and using-directives stay its
// own when several test files are compiled as one unit.
namespace interpolation_values_test {

namespace YVO_FILE_ID {

using yvo::query::blend;
using yvo::query::logarithmic_blend;
using yvo::query::to_interpolated_int64;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

TEST(interpolation_values, blend_is_exact_at_the_ends_and_never_overshoots)
{
    EXPECT_EQ(blend(10.0, 20.0, 0.5), 15.0);
    EXPECT_EQ(blend(0.1, 0.7, 0.0), 0.1);
    EXPECT_EQ(blend(0.1, 0.7, 1.0), 0.7);
    EXPECT_EQ(blend(-3.0, 5.0, 0.25), -1.0);
    EXPECT_EQ(blend(1.0, infinity, 0.5), infinity);
    EXPECT_EQ(blend(infinity, 1.0, 0.5), 1.0);
    EXPECT_EQ(blend(-infinity, 1.0, 0.5), -infinity);
    // Rounding never carries a value past its end.
    for (double u = 0.0; u <= 1.0; u += 1.0 / 64)
        EXPECT_LE(blend(0.1, 0.3, u), 0.3);
}

TEST(interpolation_values, logarithmic_blend)
{
    EXPECT_NEAR(logarithmic_blend(10.0, 20.0, 0.5), 14.1421356, 1e-7);
    EXPECT_EQ(logarithmic_blend(1.0, 100.0, 0.5), 10.000000000000002);
    EXPECT_EQ(logarithmic_blend(2.0, 8.0, 0.5), 3.999999999999999);
    // A zero end gives zero, in either order.
    EXPECT_EQ(logarithmic_blend(0.0, 4.0, 0.5), 0.0);
    EXPECT_EQ(logarithmic_blend(4.0, 0.0, 0.5), 0.0);
    EXPECT_EQ(logarithmic_blend(0.0, 0.0, 0.5), 0.0);
    // A negative value has no logarithm on either side.
    EXPECT_TRUE(std::isnan(logarithmic_blend(-1.0, 4.0, 0.5)));
    EXPECT_TRUE(std::isnan(logarithmic_blend(4.0, -1.0, 0.5)));
    EXPECT_TRUE(std::isnan(logarithmic_blend(-1.0, -4.0, 0.5)));
    EXPECT_TRUE(std::isnan(logarithmic_blend(-1.0, 0.0, 0.5)));
}

TEST(interpolation_values, int64_results_round_half_away_and_unrepresentable_ones_are_null)
{
    EXPECT_EQ(to_interpolated_int64(2.5), 3);
    EXPECT_EQ(to_interpolated_int64(-2.5), -3);
    EXPECT_EQ(to_interpolated_int64(3.333), 3);
    EXPECT_EQ(to_interpolated_int64(-0.4), 0);
    EXPECT_EQ(to_interpolated_int64(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(to_interpolated_int64(-9223372036854775808.0), int64_null);
    EXPECT_EQ(to_interpolated_int64(9223372036854775808.0), int64_null);
    EXPECT_EQ(to_interpolated_int64(1e300), int64_null);
    EXPECT_EQ(to_interpolated_int64(infinity), int64_null);
    EXPECT_EQ(to_interpolated_int64(-infinity), int64_null);
    EXPECT_EQ(to_interpolated_int64(std::numeric_limits<double>::quiet_NaN()), int64_null);
}

TEST(interpolation_values, the_axis_counts_nanoseconds_exactly)
{
    const yvo::timespec base{1'700'000'000, 0};
    EXPECT_EQ(yvo::query::axis_position(base, {1'700'000'000, 100}), 100e-9);
    EXPECT_EQ(yvo::query::axis_position(base, {1'699'999'999, 999'999'900}), -100e-9);
    EXPECT_EQ(yvo::query::axis_position(base, {1'700'000'003, 0}), 3.0);
    EXPECT_EQ(yvo::query::fraction_between(base, {1'700'000'000, 100}, {1'700'000'000, 50}), 0.5);
    const yvo::timespec far{std::numeric_limits<std::int64_t>::max(), 999'999'999};
    EXPECT_GT(yvo::query::axis_position({std::numeric_limits<std::int64_t>::min(), 0}, far), 1e19);
}

} // namespace YVO_FILE_ID

} // namespace interpolation_values_test
