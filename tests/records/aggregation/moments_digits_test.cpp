#include "records/aggregation/final_result.hpp"
#include "records/aggregation/moments.hpp"
#include "support/close_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::aggregation;
using yvo::aggregation_type;

// The raw power sums a node sends: plain running sums of the powers in
// double, the first value first.
template <std::size_t Powers> moments<Powers> raw_sums(const std::vector<double> & values)
{
    moments<Powers> m;
    for (const double x : values) {
        ++m.count;
        double power = 1;
        for (auto & sum : m.sums)
            sum += (power *= x);
    }
    return m;
}

double finished(const partial_result & r, aggregation_type type)
{
    final_result out{type};
    EXPECT_FALSE(final_transform(r, type, out));
    const auto * value = std::get_if<double>(&out.value);
    return value == nullptr ? std::nan("") : *value;
}

// The statistic of `values` from the two-pass moments in long double, with
// the finish's cut-offs.
double exact(const std::vector<double> & values, aggregation_type type)
{
    const close_values::two_pass m{values};
    const long double v = m.population_variance;
    switch (type) {
    case aggregation_type::population_variance:
        return static_cast<double>(v);
    case aggregation_type::skewness:
        return std::pow(v, 1.5L) > 1e-9L ? static_cast<double>(m.skewness) : std::nan("");
    default:
        return v * v > 1e-9L ? static_cast<double>(m.kurtosis) : -3;
    }
}

std::vector<double> values_about(double mean, double spread, double grid, std::size_t count,
                                 std::uint64_t seed)
{
    std::mt19937_64 random{seed};
    std::normal_distribution<double> normal{mean, spread};
    std::vector<double> out(count);
    for (double & v : out) {
        v = normal(random);
        if (grid > 0) v = std::round(v / grid) * grid;
    }
    return out;
}

TEST(moments_digits, results_without_power_sums_or_without_two_values_hold)
{
    EXPECT_TRUE(power_sums_hold_digits(partial_result{}));
    EXPECT_TRUE(power_sums_hold_digits(partial_result{accumulation_result<double>{3, 1e300}}));
    EXPECT_TRUE(power_sums_hold_digits(partial_result{moments<2>{1, {1e9, 1e18}, 0}}));
    EXPECT_TRUE(power_sums_hold_digits(partial_result{moments<4>{0, {}, 0}}));
}

TEST(moments_digits, the_mean_against_the_spread_and_the_count_decide)
{
    const struct
    {
        const char * what;
        std::vector<double> values;
        bool variance, skewness, kurtosis;
    } cases[] = {
        {"centred values", {-1.5, 0.25, 1, 2, -0.75}, true, true, true},
        {"all zero: the sums are exact", {0, 0, 0}, true, true, true},
        {"four values 1e9 apart by millionths",
         {999999999.999997, 999999999.999999, 1000000000.000001, 1000000000.000003},
         false,
         false,
         false},
        {"prices a cent about 101.5", values_about(101.5, 0.01, 0.01, 200, 1), false, false, false},
        // Equal values: a variance of 0 from a difference of sums cannot be
        // told from a small one that cancelled.
        {"equal values", {5, 5, 5}, false, false, false},
        // Mean ten times the deviation: every statistic holds over 20
        // values; over 10 000 the variance still does, the third and fourth
        // powers no longer, and over 100 000 nothing does.
        {"mean 10, deviation 1, 20 values", values_about(10, 1, 0, 20, 2), true, true, true},
        {"mean 10, deviation 1, 1e4 values", values_about(10, 1, 0, 10'000, 3), true, false, false},
        {"mean 10, deviation 1, 1e5 values", values_about(10, 1, 0, 100'000, 4), false, false, false},
        {"mean 100, deviation 1, 20 values", values_about(100, 1, 0, 20, 5), true, false, false},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(power_sums_hold_digits(partial_result{raw_sums<2>(c.values)}), c.variance) << c.what;
        EXPECT_EQ(power_sums_hold_digits(partial_result{raw_sums<3>(c.values)}), c.skewness) << c.what;
        EXPECT_EQ(power_sums_hold_digits(partial_result{raw_sums<4>(c.values)}), c.kurtosis) << c.what;
    }
}

TEST(moments_digits, sums_that_overflowed_or_hold_nan_do_not_hold)
{
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(
        power_sums_hold_digits(partial_result{moments<4>{3, {3e80, infinity, infinity, infinity}, 0}}));
    EXPECT_FALSE(power_sums_hold_digits(partial_result{moments<2>{3, {std::nan(""), 2}, 0}}));
}

// The client's own folds take the powers about a value of the data: the
// sums about that shift hold what the raw ones lose.
TEST(moments_digits, sums_about_a_value_of_the_data_hold)
{
    const std::vector<double> values{999999999.999997, 999999999.999999, 1000000000.000001,
                                     1000000000.000003};
    moments<2> shifted{0, {}, values.front()};
    for (const double x : values) {
        ++shifted.count;
        shifted.sums[0] += x - shifted.shift;
        shifted.sums[1] += (x - shifted.shift) * (x - shifted.shift);
    }
    EXPECT_TRUE(power_sums_hold_digits(partial_result{shifted}));
}

// Whatever the data, sums the test lets through finish within 1e-9 of the
// answer (of 1 for a skewness or kurtosis below 1 in size): means from 0 to
// 1e6 deviations, continuous values and values on a grid of few steps (whose
// rounding errors add up instead of cancelling), up to 1e5 values.
TEST(moments_digits, what_holds_is_within_nine_digits_of_the_answer)
{
    std::size_t held = 0, refused = 0;
    std::uint64_t seed = 10;
    for (const double ratio : {0.0, 0.3, 1.0, 3.0, 10.0, 30.0, 100.0, 1e3, 1e4, 1e6})
        for (const double grid : {0.0, 0.5, 0.1})
            for (const std::size_t count : {2u, 5u, 50u, 1000u, 100'000u}) {
                const std::vector<double> values = values_about(ratio * 1.25, 1.25, grid, count, ++seed);
                const struct
                {
                    partial_result sums;
                    aggregation_type type;
                } kinds[] = {{raw_sums<2>(values), aggregation_type::population_variance},
                             {raw_sums<3>(values), aggregation_type::skewness},
                             {raw_sums<4>(values), aggregation_type::kurtosis}};
                for (const auto & kind : kinds) {
                    if (!power_sums_hold_digits(kind.sums)) {
                        ++refused;
                        continue;
                    }
                    ++held;
                    const double answer = exact(values, kind.type);
                    const double got = finished(kind.sums, kind.type);
                    const double scale = kind.type == aggregation_type::population_variance
                                             ? std::fabs(answer)
                                             : std::max(1.0, std::fabs(answer));
                    if (std::isnan(answer)) {
                        EXPECT_TRUE(std::isnan(got)) << ratio << " " << grid << " " << count;
                        continue;
                    }
                    EXPECT_LE(std::fabs(got - answer), 1e-9 * scale)
                        << "mean " << ratio << " deviations, grid " << grid << ", " << count
                        << " values, type " << static_cast<int>(kind.type) << ": " << got << " for "
                        << answer;
                }
            }
    // Both ways are taken.
    EXPECT_GT(held, 100u);
    EXPECT_GT(refused, 100u);
}

} // namespace YVO_FILE_ID
