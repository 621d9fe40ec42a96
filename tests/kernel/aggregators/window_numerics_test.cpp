#include "kernel/aggregators/row_window_aggregate.hpp"
#include "records/aggregation/final_result.hpp"
#include "support/close_values.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

namespace yvo::kernel {
namespace YVO_FILE_ID {

// One window over all the values, finished as `type`.
template <typename X, typename T = double>
double whole(const X & aggregator, aggregation_type type, std::vector<T> values)
{
    column<T> c;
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
    // The geometric mean takes two roots, of the mantissa and of the power of
    // two, and their rounding shows.
    const aggregation::geometric_mean_aggregator geometric;
    struct geometric_case
    {
        std::vector<double> values;
        double expected;
    };
    const geometric_case geometric_cases[] = {
        {{2, 8}, 4.000000000000001},
        {{-2, -8}, 4.000000000000001},
        {{2, 2}, 2.0000000000000004},
        {{10, 1000}, 100.0},
        {{-3}, -3.0},
        {{1e200, 1e200}, 1.0000000000000001e200},
        {{std::nan(""), 4.0}, 4.0},
    };
    for (const auto & c : geometric_cases)
        EXPECT_EQ(whole(geometric, aggregation_type::geometric_mean, c.values), c.expected)
            << c.values.back();
    EXPECT_TRUE(std::isnan(whole(geometric, aggregation_type::geometric_mean, {-2, 8})));
    EXPECT_EQ(whole(aggregation::geometric_mean_aggregator{}, aggregation_type::geometric_mean,
                    std::vector<double>(1075, 1.0)),
              1.0);
    EXPECT_EQ(whole(aggregation::harmonic_mean_aggregator{}, aggregation_type::harmonic_mean, {1, 2, 4}),
              1.7142857142857142);
    EXPECT_EQ(whole(aggregation::kurtosis_aggregator{}, aggregation_type::kurtosis, {2, 4, 4, 4, 5, 5, 7, 9}),
              -0.21875);
    EXPECT_DOUBLE_EQ(whole(aggregation::skewness_aggregator{}, aggregation_type::skewness, {0, 0, 3}),
                     1 / std::sqrt(2.0));
    // Kurtosis values whose last bits come from the fused steps (about the
    // first value: the raw power sums gave -1.2999999999999972 for 1 to 5).
    const aggregation::kurtosis_aggregator kurtosis;
    EXPECT_EQ(whole(kurtosis, aggregation_type::kurtosis, {1, 2, 3, 4, 5}), -1.3000000000000007);
    EXPECT_EQ(whole(kurtosis, aggregation_type::kurtosis, {0, 0, 0, 10}), -0.66666666666666652);
    EXPECT_EQ(whole(kurtosis, aggregation_type::kurtosis, {0, 0.02}), -2.0000000000000018);
    // Two values have a kurtosis of -2 in every unit (but for the last bits
    // of the fused steps): no fixed cut-off on the variance turns a small
    // one into -3. Equal values give -3.
    EXPECT_NEAR(whole(kurtosis, aggregation_type::kurtosis, {0, 0.01}), -2.0, 1e-14);
    EXPECT_NEAR(whole(kurtosis, aggregation_type::kurtosis, {0, 1e-6}), -2.0, 1e-14);
    EXPECT_EQ(whole(kurtosis, aggregation_type::kurtosis, {0.01, 0.01, 0.01}), -3.0);
    EXPECT_TRUE(std::isnan(whole(aggregation::skewness_aggregator{}, aggregation_type::skewness, {7, 7, 7})));
}

// The moments and their final values written out step by step: fma where a
// product and a sum are rounded once, every other operation rounded on its
// own (this file builds with contraction off). With `fused` false every fma
// becomes a product and a sum, which the inputs below tell apart.
struct written_out
{
    bool fused;

    double fma(double a, double b, double c) const { return fused ? std::fma(a, b, c) : a * b + c; }

    // Row order, the powers of each value less the first; the highest power
    // of the int64 variance and kurtosis and the cubes of the skewness are
    // fused.
    template <typename T> std::array<double, 5> sums(const std::vector<T> & values, int order) const
    {
        constexpr bool integers = std::is_same_v<T, std::int64_t>;
        std::array<double, 5> s{}; // count, then the power sums
        const double shift = static_cast<double>(values.front());
        for (const T v : values) {
            const double x = static_cast<double>(v) - shift;
            const double x2 = x * x;
            s[0] += 1;
            s[1] += x;
            s[2] = order == 2 && integers ? fma(x, x, s[2]) : s[2] + x2;
            if (order == 3) s[3] = fma(x, x2, s[3]);
            if (order == 4) {
                const double x3 = x * x2;
                s[3] += x3;
                s[4] = integers ? fma(x, x3, s[4]) : s[4] + x * x3;
            }
        }
        return s;
    }

    double variance(const std::array<double, 5> & s, bool sample) const
    {
        const double n = s[0], m = s[1] / n, q = s[2] / n, f = fma(-m, m, q), d = f < 0 ? 0.0 : f;
        return sample ? n * d / (n - 1) : d;
    }

    double skewness(const std::array<double, 5> & s) const
    {
        const double n = s[0], m = s[1] / n, q = s[2] / n, v = fma(-m, m, q);
        if (!(v > (n + 5) * 0x1p-53 * q)) return std::nan("");
        const double p = std::pow(v, 1.5);
        const double t = q * (m * 3.0), u = m * (m + m);
        return (s[3] / n + fma(m, u, -t)) / p;
    }

    double kurtosis(const std::array<double, 5> & s) const
    {
        const double n = s[0], mu = s[1] / n, e2 = s[2] / n, v = fma(-mu, mu, e2), w = v * v;
        if (!std::isnan(v) && !(v > (n + 5) * 0x1p-53 * e2)) return -3.0;
        const double e3 = s[3] / n, e4 = s[4] / n;
        const double p = e2 * (mu * (mu * 6.0));
        const double q = fma(mu, mu * (mu * (mu * -3.0)), p);
        const double r = fma(-e3, mu * 4.0, q);
        return (e4 + r) / w - 3.0;
    }

    template <typename T> double final_value(aggregation_type type, const std::vector<T> & values) const
    {
        switch (type) {
        case aggregation_type::population_variance:
            return variance(sums(values, 2), false);
        case aggregation_type::sample_variance:
            return variance(sums(values, 2), true);
        case aggregation_type::skewness:
            return skewness(sums(values, 3));
        default:
            return kurtosis(sums(values, 4));
        }
    }
};

template <typename T> double through_kernel(aggregation_type type, const std::vector<T> & values)
{
    switch (type) {
    case aggregation_type::population_variance:
    case aggregation_type::sample_variance:
        return whole(aggregation::variance_aggregator{}, type, values);
    case aggregation_type::skewness:
        return whole(aggregation::skewness_aggregator{}, type, values);
    default:
        return whole(aggregation::kurtosis_aggregator{}, type, values);
    }
}

TEST(window_numerics, fused_steps_as_written)
{
    constexpr written_out fused{true}, unfused{false};
    struct double_case
    {
        aggregation_type type;
        std::vector<double> values;
    };
    const double_case doubles[] = {
        {aggregation_type::population_variance, {0.7, 0.1, 0.3}},
        {aggregation_type::sample_variance, {0.7, 0.1, 0.3}},
        {aggregation_type::skewness, {2, 1, 4}},
        {aggregation_type::kurtosis, {0.7, 0.2, 0.1}},
    };
    for (const auto & c : doubles) {
        const double expected = fused.final_value(c.type, c.values);
        ASSERT_NE(expected, unfused.final_value(c.type, c.values)) << static_cast<int>(c.type);
        EXPECT_EQ(through_kernel(c.type, c.values), expected) << static_cast<int>(c.type);
    }
    struct int_case
    {
        aggregation_type type;
        std::vector<std::int64_t> values;
    };
    const int_case ints[] = {
        {aggregation_type::population_variance, {0, 191'095'845, 282'876'139}},
        {aggregation_type::kurtosis, {100'003, 3, 7, 999'983}},
    };
    for (const auto & c : ints) {
        const double expected = fused.final_value(c.type, c.values);
        ASSERT_NE(expected, unfused.final_value(c.type, c.values)) << static_cast<int>(c.type);
        EXPECT_EQ(through_kernel(c.type, c.values), expected) << static_cast<int>(c.type);
    }

    // Sums of squares: one fma per value wherever a value is tested for NULL.
    column<double> with_null;
    column<std::int64_t> integers;
    for (const double v : {std::nan(""), 0.1, 0.2, 2.9}) {
        with_null.timestamps.push_back(std::chrono::nanoseconds{with_null.timestamps.size()});
        with_null.values.push_back(v);
    }
    for (const std::int64_t v : {100'000'011, 300'000'005}) {
        integers.timestamps.push_back(std::chrono::nanoseconds{integers.timestamps.size()});
        integers.values.push_back(v);
    }
    const double squares = std::fma(2.9, 2.9, std::fma(0.2, 0.2, std::fma(0.1, 0.1, 0.0)));
    ASSERT_NE(squares, 0.1 * 0.1 + 0.2 * 0.2 + 2.9 * 2.9);
    EXPECT_EQ(with_null.sum_of_squares(with_null.timestamps.begin(), with_null.timestamps.end(), true).value,
              squares);
    const double big = std::fma(300'000'005.0, 300'000'005.0, 100'000'011.0 * 100'000'011.0);
    ASSERT_NE(big, 100'000'011.0 * 100'000'011.0 + 300'000'005.0 * 300'000'005.0);
    EXPECT_EQ(integers.sum_of_squares(integers.timestamps.begin(), integers.timestamps.end(), true).value,
              big);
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

double finished(const aggregation::partial_result & result, aggregation_type type)
{
    aggregation::final_result out{type};
    EXPECT_FALSE(aggregation::final_transform(result, type, out));
    const auto * value = std::get_if<double>(&out.value);
    return value ? *value : std::nan("");
}

// The moments of large close values, as a window's statistic over all its
// rows, as the merge of one-row statistics (a window that gets its rows over
// many insertions) and as the merge of two halves, agree with the two-pass
// variance; none is ever negative.
TEST(window_numerics, moments_of_large_close_values)
{
    const aggregation::variance_aggregator variance;
    const aggregation_type types[] = {aggregation_type::sample_variance,
                                      aggregation_type::population_variance, aggregation_type::sample_stddev,
                                      aggregation_type::population_stddev};
    for (const auto & family : close_values::families)
        for (const std::size_t n : close_values::sizes) {
            const auto values = close_values::draw(family, n, static_cast<std::uint32_t>(7 * n));
            const close_values::two_pass reference{values};
            column<double> c;
            for (std::size_t i = 0; i < n; ++i)
                c.timestamps.push_back(std::chrono::nanoseconds{static_cast<std::int64_t>(i)});
            c.values.assign(values.begin(), values.end());
            const auto begin = c.timestamps.begin();
            const auto middle = begin + static_cast<std::ptrdiff_t>(n / 2);
            aggregation::partial_result one_by_one;
            for (auto row = begin; row != c.timestamps.end(); ++row)
                one_by_one = variance.merge_results(one_by_one, c.variance(row, row + 1, true));
            const aggregation::partial_result ways[] = {
                c.variance(begin, c.timestamps.end(), true),
                one_by_one,
                variance.merge_results(c.variance(begin, middle, true),
                                       c.variance(middle, c.timestamps.end(), true)),
            };
            for (const auto & result : ways)
                for (const auto type : types) {
                    const double got = finished(result, type);
                    const bool sample =
                        type == aggregation_type::sample_variance || type == aggregation_type::sample_stddev;
                    const long double v = sample ? reference.sample_variance : reference.population_variance;
                    const bool deviation = type == aggregation_type::sample_stddev ||
                                           type == aggregation_type::population_stddev;
                    EXPECT_GE(got, 0.0);
                    EXPECT_TRUE(close_values::close_to(got, deviation ? std::sqrt(v) : v))
                        << close_values::describe(family, n) << " type " << static_cast<int>(type) << ": "
                        << got;
                }
        }
}

// The int64 mean of a window divides the wrapped sum, truncating toward
// zero, also when the window's rows arrive over several insertions: the sum
// that merges carry is the 64-bit one.
TEST(window_numerics, int64_means_from_the_wrapped_sum)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct row
    {
        std::vector<std::int64_t> values;
        std::int64_t mean;
    };
    const row cases[] = {
        {{5'000'000'000'000'000'000, 5'000'000'000'000'000'000}, -4'223'372'036'854'775'808},
        {{-largest, -largest}, 1},
        {{-556'784, -556'785}, -556'784},
        {{largest, largest, -largest, 1}, -2'305'843'009'213'693'952},
        {{-largest, -1}, -4'611'686'018'427'387'904},
    };
    const aggregation::sum_aggregator sum;
    for (const auto & c : cases) {
        column<std::int64_t> ints;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            ints.timestamps.push_back(std::chrono::nanoseconds{static_cast<std::int64_t>(i)});
        ints.values.assign(c.values.begin(), c.values.end());
        aggregation::partial_result one_by_one;
        for (auto row = ints.timestamps.begin(); row != ints.timestamps.end(); ++row)
            one_by_one = sum.merge_results(one_by_one, ints.sum(row, row + 1, true));
        for (const auto & result :
             {aggregation::partial_result{ints.sum(ints.timestamps.begin(), ints.timestamps.end(), true)},
              one_by_one}) {
            aggregation::final_result out{aggregation_type::arithmetic_mean};
            ASSERT_FALSE(aggregation::final_transform(result, aggregation_type::arithmetic_mean, out));
            EXPECT_EQ(std::get<aggregation::int_result_t>(out.value).int_value, c.mean) << c.values.front();
        }
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
