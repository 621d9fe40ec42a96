#include "query_results/columns/pair_statistics.hpp"
#include "records/aggregation/null_values.hpp"

#include <boost/math/statistics/linear_regression.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace yvo::aggregation {

double calculate_time_weighted_avg(std::span<const double> values, std::span<const double> times) noexcept
{
    const std::size_t n = values.size();
    if (n != times.size() || n == 0) return query::null_double;
    // With no value at all there is nothing to average; 0 would pass for one.
    bool any = false;
    for (const double v : values)
        any = any || !std::isnan(v);
    if (!any) return query::null_double;
    const double span = times[n - 1] - times[0];
    double sum = 0.0;
    std::size_t held = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (std::isnan(values[i])) continue;
        if (!std::isnan(values[held])) sum = std::fma(times[i] - times[held], values[held], sum);
        held = i;
    }
    return sum / span;
}

double calculate_covariance(std::span<const double> x, std::span<const double> y) noexcept
{
    if (x.empty() || y.empty() || x.size() != y.size()) return query::null_double;
    double sx = x[0];
    double sy = y[0];
    double c = 0.0;
    for (std::size_t k = 2; k <= x.size(); ++k) {
        const std::size_t i = k - 1;
        const double dk = static_cast<double>(k);
        sx += x[i];
        sy += y[i];
        c = c * static_cast<double>(k - 1) / dk +
            (sx / dk - x[i]) * (sy / dk - y[i]) / static_cast<double>(k - 1);
    }
    return c;
}

double calculate_correlation(std::span<const double> x, std::span<const double> y) noexcept
{
    if (x.empty() || y.empty() || x.size() != y.size()) return query::null_double;
    double mx = x[0];
    double my = y[0];
    double sy = y[0];
    double vx = 0.0;
    double vy = 0.0;
    double c = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double di = static_cast<double>(i);
        const double dk = static_cast<double>(i + 1);
        mx = std::fma(mx, di, x[i]) / dk;
        vx = vx * di / dk + (x[i] - mx) * (x[i] - mx) / di;
        my = std::fma(my, di, y[i]) / dk;
        sy += y[i];
        vy = vy * di / dk + (y[i] - my) * (y[i] - my) / di;
        c = c * di / dk + (mx - x[i]) * (sy / dk - y[i]) / di;
    }
    return c / (std::sqrt(vy) * std::sqrt(vx));
}

double calculate_slope(std::span<const double> x, std::span<const double> y)
{
    if (x.size() < 2 || y.size() != x.size()) return query::null_double;
    try {
        const auto [intercept, slope] = boost::math::statistics::simple_ordinary_least_squares(x, y);
        static_cast<void>(intercept);
        return slope;
    } catch (const std::domain_error &) {
        return query::null_double;
    }
}

} // namespace yvo::aggregation
