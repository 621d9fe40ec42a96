#include "query_results/columns/pair_statistics.hpp"
#include "records/aggregation/null_values.hpp"

#include <boost/math/statistics/linear_regression.hpp>

#include <algorithm>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace yvo::aggregation {

namespace {

// The pairs of x and y that hold a value on both sides; the inputs
// themselves when every pair does, so that the usual case copies nothing.
class known_pairs
{
  public:
    known_pairs(std::span<const double> x, std::span<const double> y) : x_{x}, y_{y}
    {
        std::size_t i = 0;
        while (i < x.size() && !std::isnan(x[i]) && !std::isnan(y[i]))
            ++i;
        if (i == x.size()) return;
        kept_x_.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(i));
        kept_y_.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(i));
        for (; i < x.size(); ++i)
            if (!std::isnan(x[i]) && !std::isnan(y[i])) {
                kept_x_.push_back(x[i]);
                kept_y_.push_back(y[i]);
            }
        x_ = kept_x_;
        y_ = kept_y_;
    }

    std::span<const double> x() const noexcept { return x_; }
    std::span<const double> y() const noexcept { return y_; }

  private:
    std::span<const double> x_;
    std::span<const double> y_;
    std::vector<double> kept_x_;
    std::vector<double> kept_y_;
};

double covariance_of(std::span<const double> x, std::span<const double> y) noexcept
{
    if (x.empty()) return query::null_double;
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

double correlation_of(std::span<const double> x, std::span<const double> y) noexcept
{
    if (x.empty()) return query::null_double;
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

double slope_of(std::span<const double> x, std::span<const double> y)
{
    if (x.size() < 2) return query::null_double;
    try {
        const auto [intercept, slope] = boost::math::statistics::simple_ordinary_least_squares(x, y);
        static_cast<void>(intercept);
        return slope;
    } catch (const std::domain_error &) {
        return query::null_double;
    }
}

} // namespace

namespace {

// The points of several tables gathered one table after the other are one
// series in time order; the points of one time keep their order.
struct time_ordered
{
    std::vector<double> values;
    std::vector<double> times;
};

time_ordered in_time_order(std::span<const double> values, std::span<const double> times)
{
    std::vector<std::size_t> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    time_ordered out;
    out.values.reserve(order.size());
    out.times.reserve(order.size());
    for (const std::size_t i : order) {
        out.values.push_back(values[i]);
        out.times.push_back(times[i]);
    }
    return out;
}

} // namespace

double calculate_time_weighted_avg(std::span<const double> values, std::span<const double> times)
{
    const std::size_t n = values.size();
    if (n != times.size() || n == 0) return query::null_double;
    // A time without a value places nothing.
    if (std::ranges::any_of(times, [](double t) { return std::isnan(t); })) return query::null_double;
    if (!std::ranges::is_sorted(times)) {
        const time_ordered sorted = in_time_order(values, times);
        return calculate_time_weighted_avg(sorted.values, sorted.times);
    }
    std::size_t first = 0;
    while (first < n && std::isnan(values[first]))
        ++first;
    // With no value at all there is nothing to average; 0 would pass for one.
    if (first == n) return query::null_double;
    double sum = 0.0;
    std::size_t held = first;
    for (std::size_t i = first + 1; i < n; ++i) {
        if (std::isnan(values[i])) continue;
        sum = std::fma(times[i] - times[held], values[held], sum);
        held = i;
    }
    return sum / (times[held] - times[first]);
}

double calculate_covariance(std::span<const double> x, std::span<const double> y)
{
    if (x.size() != y.size()) return query::null_double;
    const known_pairs pairs{x, y};
    return covariance_of(pairs.x(), pairs.y());
}

double calculate_correlation(std::span<const double> x, std::span<const double> y)
{
    if (x.size() != y.size()) return query::null_double;
    const known_pairs pairs{x, y};
    return correlation_of(pairs.x(), pairs.y());
}

double calculate_slope(std::span<const double> x, std::span<const double> y)
{
    if (x.size() != y.size()) return query::null_double;
    const known_pairs pairs{x, y};
    return slope_of(pairs.x(), pairs.y());
}

} // namespace yvo::aggregation
