#include "records/aggregation/moments.hpp"

#include "records/aggregation/partial_result.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace yvo::aggregation {

namespace {

constexpr double unit_roundoff = 0x1p-53;
constexpr double digits_kept = 1e-9;

// What the finish and the digit bound both read first: the count as a
// double, the mean m and the mean square e2 from the sums, and the variance
// e2 - m^2 in one rounding.
struct moments_basis
{
    double n;
    double mean;
    double mean_square;
    double variance;
};

template <std::size_t Powers> moments_basis basis_of(const moments<Powers> & m) noexcept
{
    const double n = static_cast<double>(m.count);
    const double mean = m.sums[0] / n;
    const double mean_square = m.sums[1] / n;
    return {n, mean, mean_square, std::fma(-mean, mean, mean_square)};
}

// The bound follows the finish below: the mean m, the mean square e2 and
// the variance v = e2 - m^2 from the sums, the central moments from the raw
// ones by the binomial expansion. Each raw sum is off by at most gamma times
// the sum of the absolute powers; that error reaches the central moment
// through the expansion's terms, which are bounded by powers of |m| and of
// the deviation s (with r = |m| / s), and the part of the bound that
// vanishes with m is kept. For the variance it is
// gamma (m^2 + 2 |m| sqrt(e2)); for the third and fourth moments the sums
// of the expansion's terms in units of s^3 and s^4 are
//   7 r^3 + 6 r^2 + 9 r                  (skewness)
//   15 r^4 + 20 r^3 + 24 r^2 + 12 q r    (kurtosis, q^2 the fourth moment
//                                         over v^2: the third absolute
//                                         moment is at most q s^3)
// and the error of v reaches them as 3/2 and twice its relative size.
template <std::size_t Powers> bool moments_hold_digits(const moments<Powers> & m) noexcept
{
    if (m.count <= 1) return true;
    for (const double sum : m.sums)
        if (!std::isfinite(sum)) return false;
    const auto [n, mean, square, variance] = basis_of(m);
    // A sum of count values is a tree of count - 1 additions whatever the
    // nodes' and the merge's order; its terms carry up to Powers - 1
    // roundings, and finishing adds a few more.
    const double gamma = (n + static_cast<double>(Powers) + 1) * unit_roundoff;
    const double size = std::fabs(mean);
    const double variance_error = gamma * size * (size + 2 * std::sqrt(square));
    // A variance that rounding could have made (0 from a cancelled
    // difference, or anything below its error) fails here.
    if (!(variance_error <= digits_kept * (variance - variance_error))) return false;
    if constexpr (Powers == 2) {
        return true;
    } else {
        // A variance that passed above and is 0 is exact (no error on it):
        // equal values, whose skewness and kurtosis the finish gives without
        // a moment to lose.
        if (variance == 0.0) return true;
        const double deviation = std::sqrt(variance);
        const double cube = variance * deviation;
        const double r = size / deviation;
        const double relative_variance_error = variance_error / variance;
        if constexpr (Powers == 3) {
            const double third = m.sums[2] / n + mean * (2 * mean * mean - 3 * square);
            const double skewness = third / cube;
            const double error =
                gamma * r * (9 + r * (6 + 7 * r)) + 1.5 * std::fabs(skewness) * relative_variance_error;
            return error <= digits_kept * std::max(std::fabs(skewness), 1.0);
        } else {
            const double fourth = m.sums[3] / n - 4 * mean * (m.sums[2] / n) + 6 * mean * mean * square -
                                  3 * mean * mean * mean * mean;
            const double ratio = std::max(fourth / (variance * variance), 1.0);
            const double q = std::sqrt(ratio);
            const double error =
                gamma * r * (12 * q + r * (24 + r * (20 + 15 * r))) + 2 * ratio * relative_variance_error;
            return error <= digits_kept * std::max(std::fabs(ratio - 3), 1.0);
        }
    }
}

} // namespace

bool variance_lost_in_rounding(double variance, double mean_square, double n) noexcept
{
    return !(variance > (n + 5.0) * unit_roundoff * mean_square);
}

std::optional<double> finish_variance(const moments<2> & m, aggregation_type type) noexcept
{
    if (m.count <= 1) return std::nullopt;
    // The sums are taken about a value of the data (or are raw, from the
    // wire): the variance does not depend on the shift. Rounding can leave it
    // a little below 0; every form clamps it (the specified sample forms do
    // not, and gave negative variances and NaN deviations).
    const auto basis = basis_of(m);
    const double n = basis.n;
    const double spread = basis.variance < 0.0 ? 0.0 : basis.variance;
    switch (type) {
    case aggregation_type::sample_variance:
        return n * spread / static_cast<double>(m.count - 1);
    case aggregation_type::sample_stddev:
        return std::sqrt(n * spread / static_cast<double>(m.count - 1));
    case aggregation_type::population_variance:
        return spread;
    default:
        return std::sqrt(spread);
    }
}

double finish_skewness(const moments<3> & m) noexcept
{
    if (m.count <= 1) return std::numeric_limits<double>::quiet_NaN();
    const auto [n, m1, r2, variance] = basis_of(m);
    if (variance_lost_in_rounding(variance, r2, n)) return std::numeric_limits<double>::quiet_NaN();
    const double d = std::pow(variance, 1.5);
    // 2 m1^3 - 3 m1 r2, its last product and difference rounded once.
    const double t = r2 * (m1 * 3.0);
    const double u = m1 * (m1 + m1);
    return (m.sums[2] / n + std::fma(m1, u, -t)) / d;
}

double finish_kurtosis(const moments<4> & m) noexcept
{
    if (m.count <= 1) return -3.0;
    const auto [n, mu, e2, variance] = basis_of(m);
    const double w = variance * variance;
    // A NaN variance goes on, and gives NaN.
    double k = 0.0;
    if (std::isnan(variance) || !variance_lost_in_rounding(variance, e2, n)) {
        const double e3 = m.sums[2] / n;
        const double e4 = m.sums[3] / n;
        // The fourth central moment e4 - 4 mu e3 + 6 mu^2 e2 - 3 mu^4, summed
        // from the last term back, each product joining its sum in one rounding.
        const double p = e2 * (mu * (mu * 6.0));
        const double q = std::fma(mu, mu * (mu * (mu * -3.0)), p);
        const double r = std::fma(-e3, mu * 4.0, q);
        k = (e4 + r) / w;
    }
    return k - 3.0;
}

bool finishes_from_power_sums(aggregation_type type) noexcept
{
    switch (type) {
    case aggregation_type::sample_variance:
    case aggregation_type::sample_stddev:
    case aggregation_type::population_variance:
    case aggregation_type::population_stddev:
    case aggregation_type::skewness:
    case aggregation_type::kurtosis:
        return true;
    default:
        return false;
    }
}

bool power_sums_hold_digits(const partial_result & result) noexcept
{
    return std::visit(
        [](const auto & held) {
            using held_type = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<held_type, moments<2>> || std::is_same_v<held_type, moments<3>> ||
                          std::is_same_v<held_type, moments<4>>)
                return moments_hold_digits(held);
            else
                return true;
        },
        result.as_variant());
}

} // namespace yvo::aggregation
