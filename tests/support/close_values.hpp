#pragma once

// Sets of large values close together, where moments computed from raw power
// sums cancel catastrophically, and the two-pass variance that judges the
// moments a statistic computes from them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace close_values {

// Values centre + u x spread, u uniform in [-1, 1].
struct family
{
    const char * name;
    double centre;
    double spread;
};

inline constexpr family families[] = {
    {"1e9 +- 1e-3", 1e9, 1e-3},
    {"1e15 +- 1", 1e15, 1.0},
    {"-1e12 +- 1e-2", -1e12, 1e-2},
};

inline constexpr std::size_t sizes[] = {2, 3, 7, 100, 1000};

inline std::vector<double> draw(const family & f, std::size_t n, std::uint32_t seed)
{
    std::mt19937 random{seed};
    std::uniform_real_distribution<double> unit{-1.0, 1.0};
    std::vector<double> values(n);
    for (auto & v : values)
        v = f.centre + unit(random) * f.spread;
    return values;
}

inline std::string describe(const family & f, std::size_t n)
{
    return std::string{f.name} + " x " + std::to_string(n);
}

// Mean first, then the powers of the deviations, in long double. The values
// are taken less the first one (exact in long double), so that the mean is
// not rounded at the magnitude of the values: its error would come back
// squared in the variance, and as is in the third and fourth moments.
struct two_pass
{
    long double population_variance = 0;
    long double sample_variance = 0;
    // The population skewness and excess kurtosis (NaN without a spread).
    long double skewness = 0;
    long double kurtosis = 0;

    explicit two_pass(const std::vector<double> & values)
    {
        const long double n = static_cast<long double>(values.size());
        const long double origin = values.front();
        long double sum = 0;
        for (const double v : values)
            sum += static_cast<long double>(v) - origin;
        const long double mean = sum / n;
        long double squares = 0, cubes = 0, fourths = 0;
        for (const double v : values) {
            const long double d = static_cast<long double>(v) - origin - mean;
            squares += d * d;
            cubes += d * d * d;
            fourths += d * d * d * d;
        }
        population_variance = squares / n;
        sample_variance = squares / (n - 1);
        skewness = cubes / n / std::pow(population_variance, 1.5L);
        kurtosis = fourths / n / (population_variance * population_variance) - 3;
    }
};

// Whether `got` lies within a relative `tolerance` of `expected`.
inline bool close_to(double got, long double expected, long double tolerance = 1e-9L)
{
    return std::fabs(static_cast<long double>(got) - expected) <= tolerance * std::fabs(expected);
}

} // namespace close_values
