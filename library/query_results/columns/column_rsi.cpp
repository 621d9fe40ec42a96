#include "query_results/columns/column_transformations.hpp"

#include "query_results/columns/transformation_values.hpp"

#include <cmath>

namespace yvo::query {

namespace {

namespace tv = transformation;

// Below this the losses count as none yet: the index keeps its last value.
constexpr double no_loss = 2.220446049250313e-16;

double rsi_of(double gains, double losses) noexcept
{
    return 100.0 - 100.0 / ((-gains) / losses + 1.0);
}

// The integer index, from gains >= 0 and losses < 0: the quotient is at
// least 0, so its successor never divides by zero.
std::int64_t rsi_of(__int128 gains, __int128 losses) noexcept
{
    const __int128 q = gains / (-losses);
    return static_cast<std::int64_t>(100 + (-100 / (q + 1)));
}

// (average × (n − 1) + change) / n, truncated toward zero. Averages and
// changes fit in 66 bits, so only a period near 2^64 can overflow the
// product; then the same step is taken as average + (change − average) / n,
// which differs from it by at most one.
__int128 smoothed(__int128 average, __int128 change, __int128 n) noexcept
{
    __int128 product = 0;
    __int128 total = 0;
    if (!__builtin_mul_overflow(average, n - 1, &product) && !__builtin_add_overflow(product, change, &total))
        return total / n;
    return average + (change - average) / n;
}

} // namespace

void do_rsi(yvo::detail::result_column_storage<double> & storage, std::uint64_t period)
{
    auto & v = storage.values;
    const std::size_t rows = v.size();
    const std::size_t f = tv::first_non_null(v);
    if (f >= rows) return;
    const double n = static_cast<double>(period);
    double prev = v[f];
    double gains = 0.0;
    double losses = 0.0;
    std::uint64_t taken = 0;
    double r = query::null_double;
    v[f] = r;
    std::size_t i = f + 1;
    // Seeding: sums of the first `period` changes.
    for (; i < rows; ++i) {
        const double x = v[i];
        if (std::isnan(x)) {
            v[i] = r;
            continue;
        }
        if (++taken > period) break;
        const double d = x - prev;
        if (d < 0)
            losses = losses + d;
        else
            gains = gains + d;
        if (!(std::fabs(losses) < no_loss)) r = rsi_of(gains, losses);
        v[i] = r;
        prev = x;
    }
    if (i >= rows) return;
    gains = gains / n;
    losses = losses / n;
    const double kept = period == 0 ? -1.0 : static_cast<double>(period - 1);
    for (; i < rows; ++i) {
        const double x = v[i];
        if (std::isnan(x)) {
            v[i] = r;
            continue;
        }
        const double d = x - prev;
        if (d < 0) {
            gains = (gains * kept + 0.0) / n;
            losses = (d + losses * kept) / n;
        } else {
            gains = (d + gains * kept) / n;
            losses = (losses * kept + 0.0) / n;
        }
        if (!(std::fabs(losses) < no_loss)) r = rsi_of(gains, losses);
        v[i] = r;
        prev = x;
    }
}

void do_rsi(yvo::detail::result_column_storage<std::int64_t> & storage, std::uint64_t period)
{
    auto & v = storage.values;
    const std::size_t rows = v.size();
    const std::size_t f = tv::first_non_null(v);
    if (f >= rows) return;
    // No change can be averaged over no period: every row from the first
    // value on is null.
    if (period == 0) {
        for (std::size_t i = f; i < rows; ++i)
            v[i] = query::null_int64;
        return;
    }
    const auto n = static_cast<__int128>(period);
    std::int64_t prev = v[f];
    // Changes span 65 bits and their sums fit in 128.
    __int128 gains = 0;
    __int128 losses = 0;
    std::uint64_t taken = 0;
    std::int64_t r = query::null_int64;
    v[f] = r;
    std::size_t i = f + 1;
    for (; i < rows; ++i) {
        const std::int64_t x = v[i];
        if (x == query::null_int64) {
            v[i] = r;
            continue;
        }
        if (++taken > period) break;
        const __int128 d = static_cast<__int128>(x) - prev;
        if (d < 0)
            losses += d;
        else
            gains += d;
        if (losses != 0) r = rsi_of(gains, losses);
        v[i] = r;
        prev = x;
    }
    if (i >= rows) return;
    gains /= n;
    losses /= n;
    for (; i < rows; ++i) {
        const std::int64_t x = v[i];
        if (x == query::null_int64) {
            v[i] = r;
            continue;
        }
        const __int128 d = static_cast<__int128>(x) - prev;
        if (d < 0) {
            gains = smoothed(gains, 0, n);
            losses = smoothed(losses, d, n);
        } else {
            gains = smoothed(gains, d, n);
            losses = smoothed(losses, 0, n);
        }
        if (losses != 0) r = rsi_of(gains, losses);
        v[i] = r;
        prev = x;
    }
}

} // namespace yvo::query
