#include "kernel/objects/kernel_column.hpp"

#include "log/emit.hpp"
#include "records/aggregation/radix_sort.hpp"
#include "records/aggregation/tdigest_runs.hpp"
#include "simd/extremum.hpp"
#include "simd/null_value.hpp"
#include "simd/range_functions.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace yvo::kernel {
namespace {

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

template <typename T> T null_of() noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return nan;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return int64_min;
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return yvo::timespec::null();
    else
        return yvo::slice{};
}

template <typename T> bool is_null(const T & v) noexcept
{
    return yvo::simd::is_null(v);
}

// The two's-complement magnitude, compared as signed: INT64_MIN stays itself.
std::int64_t magnitude(std::int64_t v) noexcept
{
    return v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
}
double magnitude(double v) noexcept
{
    return std::fabs(v);
}

template <typename T> double as_double(T v) noexcept
{
    return static_cast<double>(v);
}

// The sum of two counts of magnitude that saturates instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

template <typename T>
column<T>::column(const yvo::timeseries<T> & series)
    : leading_word{series.shard_size}, base_time{series.base_time}, timestamps(series.time_offsets)
{
    if constexpr (!std::is_same_v<T, yvo::slice>) {
        values = series.values;
    } else {
        // Runs of slices that lie back to back are copied with one copy; a
        // run breaks at a null pointer, and an empty slice stays null.
        values.assign(series.values.size(), yvo::slice{});
        // A slice with an unset pointer holds no bytes.
        const auto present = [](const yvo::slice & s) {
            return s.begin() != nullptr && s.end() != nullptr && s.begin() <= s.end();
        };
        std::size_t total = 0;
        for (const auto & s : series.values) {
            if (!present(s)) continue;
            total += s.size();
            if (total > 0x3FFFFF) {
                total = 0x400000;
                break;
            }
        }
        if (total != 0) arena.add_block(total);
        const auto & source = series.values;
        for (std::size_t i = 0; i < source.size();) {
            std::size_t j = i + 1;
            if (!present(source[i])) {
                i = j;
                continue;
            }
            while (j < source.size() && present(source[j]) && source[j - 1].end() == source[j].begin())
                ++j;
            const auto * first = source[i].begin();
            const auto length = static_cast<std::size_t>(source[j - 1].end() - first);
            if (length != 0) {
                std::uint8_t * copy = arena.allocate(length);
                std::memcpy(copy, first, length);
                for (std::size_t k = i; k < j; ++k) {
                    const auto offset = static_cast<std::size_t>(source[k].begin() - first);
                    values[k] =
                        source[k].empty() ? yvo::slice{} : yvo::slice{copy + offset, source[k].size()};
                }
            }
            i = j;
        }
    }
}

template <typename T>
column<T>::column(yvo::timeseries<T> && series) noexcept
    : leading_word{series.shard_size}, base_time{series.base_time},
      timestamps(std::move(series.time_offsets)), values(std::move(series.values))
{
    if constexpr (std::is_same_v<T, yvo::slice>) arena = std::move(series.arena);
}

template <typename T>
column<T>::column(const column & other) : leading_word{other.leading_word}, base_time{other.base_time}
{
    yvo::timeseries<T> view;
    view.shard_size = other.leading_word;
    view.base_time = other.base_time;
    view.time_offsets = other.timestamps;
    view.values = other.values;
    *this = column(static_cast<const yvo::timeseries<T> &>(view));
}

template <typename T> yvo::timespec column<T>::timestamp_at(std::size_t position) const noexcept
{
    // In 128 bits, floored: a row before 1970 gets a canonical time
    // (nanoseconds in [0, 10^9)), which the specified truncating divisions
    // leave negative, so that first and last data points compare and show
    // as the same instant everywhere.
    return time::row_time(base_time, timestamps[position].count());
}

template <typename T>
std::uint64_t column<T>::count(iterator from, iterator to, bool skip_nulls) const noexcept
{
    const auto n = static_cast<std::uint64_t>(to - from);
    if (!skip_nulls) return n;
    return n - yvo::simd::count_nulls(value_at(from), value_at(to));
}

namespace {

enum class extreme
{
    min,
    max,
    abs_min,
    abs_max
};

template <extreme E, typename T> bool better(const T & candidate, const T & best) noexcept
{
    if constexpr (std::is_same_v<T, yvo::timespec>) {
        return false;
    } else if constexpr (E == extreme::min) {
        return candidate < best;
    } else if constexpr (E == extreme::max) {
        return candidate > best;
    } else if constexpr (E == extreme::abs_min) {
        return magnitude(candidate) < magnitude(best);
    } else {
        return magnitude(candidate) > magnitude(best);
    }
}

template <extreme E, typename T> const T * simd_extreme(const T * first, const T * last) noexcept
{
    if constexpr (E == extreme::min)
        return yvo::simd::min(first, last);
    else if constexpr (E == extreme::max)
        return yvo::simd::max(first, last);
    else if constexpr (E == extreme::abs_min)
        return yvo::simd::abs_min(first, last);
    else
        return yvo::simd::abs_max(first, last);
}

template <extreme E, typename T> const T * pick(const T * first, const T * last, bool skip_nulls) noexcept
{
    // The timestamp kernels skip nulls themselves.
    if constexpr (!std::is_same_v<T, yvo::timespec>) {
        if (skip_nulls && yvo::simd::contains_null(first, last)) {
            const T * best = last;
            for (const T * p = first; p != last; ++p) {
                if (is_null(*p)) continue;
                if (best == last || better<E>(*p, *best)) best = p;
            }
            return best;
        }
    }
    return simd_extreme<E>(first, last);
}

} // namespace

#define YVO_COLUMN_EXTREME(name)                                                                             \
    template <typename T>                                                                                    \
    yvo::data_point<T> column<T>::name(iterator from, iterator to, bool skip_nulls)                          \
        const noexcept requires(!std::is_same_v<T, yvo::slice>)                                              \
    {                                                                                                        \
        const T * first = value_at(from);                                                                    \
        const T * last = value_at(to);                                                                       \
        const T * chosen = pick<extreme::name>(first, last, skip_nulls);                                     \
        if (chosen == last) return {yvo::timespec::null(), null_of<T>(), 0};                                 \
        return {timestamp_at(static_cast<std::size_t>(chosen - values.data())), *chosen,                     \
                static_cast<std::uint64_t>(to - from)};                                                      \
    }

YVO_COLUMN_EXTREME(min)
YVO_COLUMN_EXTREME(max)
YVO_COLUMN_EXTREME(abs_min)
YVO_COLUMN_EXTREME(abs_max)
#undef YVO_COLUMN_EXTREME

template <typename T>
aggregation::minmax_result<yvo::data_point<T>> column<T>::minmax(iterator from, iterator to,
                                                                 bool skip_nulls) const noexcept
    requires(!std::is_same_v<T, yvo::slice>)
{
    const T * first = value_at(from);
    const T * last = value_at(to);
    std::pair<const T *, const T *> chosen{last, last};
    if constexpr (!std::is_same_v<T, yvo::timespec>) {
        if (skip_nulls && yvo::simd::contains_null(first, last)) {
            // The pairwise walk: the earliest smallest, the latest largest.
            for (const T * p = first; p != last; ++p) {
                if (is_null(*p)) continue;
                if (chosen.first == last) {
                    chosen = {p, p};
                    continue;
                }
                if (*p < *chosen.first) chosen.first = p;
                if (!(*p < *chosen.second)) chosen.second = p;
            }
        } else {
            chosen = yvo::simd::minmax(first, last);
        }
    } else {
        chosen = yvo::simd::minmax(first, last);
    }
    if (chosen.first == last || chosen.second == last) {
        const yvo::data_point<T> none{yvo::timespec::null(), null_of<T>(), 0};
        return {0, none, none};
    }
    const auto n = static_cast<std::uint64_t>(to - from);
    return {n,
            {timestamp_at(static_cast<std::size_t>(chosen.first - values.data())), *chosen.first, n},
            {timestamp_at(static_cast<std::size_t>(chosen.second - values.data())), *chosen.second, n}};
}

namespace {

// The powers are taken about the first value counted (the shift), where the
// specified form sums the raw powers: those cancel catastrophically when the
// mean is large against the spread (a sample variance of 255.78 for two
// values 1e9 apart by 1.35e-3).
template <std::size_t N, typename T>
aggregation::moments<N> power_sums(const T * first, const T * last, bool skip_nulls) noexcept
{
    aggregation::moments<N> result;
    bool shifted = false;
    for (const T * p = first; p != last; ++p) {
        const bool null = is_null(*p);
        if (null && skip_nulls) continue;
        // Without skip_nulls a double NaN is added but not counted; an int64
        // is counted whatever it holds.
        const bool counted = !null || std::is_same_v<T, std::int64_t>;
        if (counted) ++result.count;
        if (counted && !shifted) {
            result.shift = as_double(*p);
            shifted = true;
        }
        // Where a power joins its sum in one rounding differs by statistic
        // and input kind: the highest power of the int64 variance and
        // kurtosis, and the cubes of the skewness, are fused.
        constexpr bool integers = std::is_same_v<T, std::int64_t>;
        const double x = as_double(*p) - result.shift;
        const double x2 = x * x;
        result.sums[0] += x;
        if constexpr (N == 2 && integers)
            result.sums[1] = std::fma(x, x, result.sums[1]);
        else
            result.sums[1] += x2;
        if constexpr (N == 3) result.sums[2] = std::fma(x, x2, result.sums[2]);
        if constexpr (N == 4) {
            const double x3 = x * x2;
            result.sums[2] += x3;
            if constexpr (integers)
                result.sums[3] = std::fma(x, x3, result.sums[3]);
            else
                result.sums[3] += x * x3;
        }
    }
    return result;
}

} // namespace

template <typename T>
aggregation::moments<2> column<T>::variance(iterator from, iterator to, bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    return power_sums<2>(value_at(from), value_at(to), skip_nulls);
}

template <typename T>
aggregation::moments<3> column<T>::skewness(iterator from, iterator to, bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    return power_sums<3>(value_at(from), value_at(to), skip_nulls);
}

template <typename T>
aggregation::moments<4> column<T>::kurtosis(iterator from, iterator to, bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    return power_sums<4>(value_at(from), value_at(to), skip_nulls);
}

namespace {

enum class accumulation
{
    sum,
    squares,
    product
};

template <accumulation A>
aggregation::accumulation_result<double> accumulate(const double * first, const double * last,
                                                    bool skip_nulls) noexcept
{
    if (first == last) return {0, nan};
    if (skip_nulls && yvo::simd::contains_null(first, last)) {
        std::uint64_t used = 0;
        double result = A == accumulation::product ? 1.0 : 0.0;
        for (const double * p = first; p != last; ++p) {
            if (is_null(*p)) continue;
            ++used;
            if constexpr (A == accumulation::sum)
                result += *p;
            else if constexpr (A == accumulation::squares)
                result = std::fma(*p, *p, result);
            else
                result *= *p;
        }
        return {used, used == 0 ? nan : result};
    }
    const auto n = static_cast<std::uint64_t>(last - first);
    if constexpr (A == accumulation::sum)
        return {n, yvo::simd::sum(first, last)};
    else if constexpr (A == accumulation::squares)
        return {n, yvo::simd::sum_of_squares(first, last)};
    else
        return {n, yvo::simd::product(first, last)};
}

// Squares and products of integers in double, and beside them the exact
// integer, saturated one above the NULL value below and at INT64_MAX above.
// (The specified form takes the integer from the double, which rounds above
// 2^53: a product of -(2^63 - 1) landed on the NULL value.) A saturated
// product stays saturated: magnitudes only grow, but for a factor 0.
template <accumulation A>
aggregation::accumulation_result<std::int64_t> accumulate(const std::int64_t * first,
                                                          const std::int64_t * last, bool skip_nulls) noexcept
{
    constexpr __int128 high = int64_max;
    constexpr __int128 low = int64_min + 1;
    std::uint64_t used = 0;
    double result = A == accumulation::product ? 1.0 : 0.0;
    __int128 exact = A == accumulation::product ? 1 : 0;
    for (const std::int64_t * p = first; p != last; ++p) {
        if (skip_nulls && is_null(*p)) continue;
        ++used;
        const double x = as_double(*p);
        const auto v = static_cast<__int128>(*p);
        if constexpr (A == accumulation::squares) {
            result = std::fma(x, x, result);
            exact = std::min(exact + std::min(v * v, high), high);
        } else {
            result *= x;
            exact = std::clamp(exact * v, low, high);
        }
    }
    if (used == 0) return {0, nan, int64_min};
    return {used, result, static_cast<std::int64_t>(exact)};
}

} // namespace

namespace {

// The exact sum of int64 values, as two 64-bit sums of their high (signed)
// and low (unsigned) 32-bit halves, which vectorise where one 128-bit
// accumulator does not; folded into 128 bits every 2^31 values, before either
// half could overflow.
template <typename Skip>
__int128 exact_sum_of(const std::int64_t * first, const std::int64_t * last, std::uint64_t & used,
                      Skip skip) noexcept
{
    constexpr std::ptrdiff_t chunk = std::ptrdiff_t{1} << 31;
    __int128 total = 0;
    while (first != last) {
        const std::int64_t * stop = last - first > chunk ? first + chunk : last;
        std::int64_t high = 0;
        std::uint64_t low = 0;
        std::uint64_t counted = 0;
        for (const std::int64_t * p = first; p != stop; ++p) {
            if (skip(*p)) continue;
            ++counted;
            high += *p >> 32;
            low += static_cast<std::uint32_t>(*p);
        }
        total += static_cast<__int128>(high) * (__int128{1} << 32) + static_cast<__int128>(low);
        used += counted;
        first = stop;
    }
    return total;
}

} // namespace

template <typename T>
aggregation::accumulation_result<T> column<T>::sum(iterator from, iterator to, bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    const T * first = value_at(from);
    const T * last = value_at(to);
    if constexpr (std::is_same_v<T, double>) {
        return accumulate<accumulation::sum>(first, last, skip_nulls);
    } else {
        // The exact sum in 128 bits: the int64 keeps its two's-complement
        // wrap, the double is the exact sum rounded once.
        // (The specified double is the wrapped sum's, NaN when the wrap lands
        // on the NULL value, which made the next merge drop these values.)
        const bool nulls = skip_nulls && yvo::simd::contains_null(first, last);
        std::uint64_t used = 0;
        const __int128 total =
            nulls ? exact_sum_of(first, last, used, [](std::int64_t v) { return is_null(v); })
                  : exact_sum_of(first, last, used, [](std::int64_t) { return false; });
        if (used == 0) return {0, nan, int64_min};
        aggregation::accumulation_result<std::int64_t> result{used, static_cast<double>(total)};
        aggregation::set_wrapped_sum(result, total);
        return result;
    }
}

template <typename T>
aggregation::accumulation_result<T> column<T>::sum_of_squares(iterator from, iterator to,
                                                              bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    return accumulate<accumulation::squares>(value_at(from), value_at(to), skip_nulls);
}

template <typename T>
aggregation::accumulation_result<T> column<T>::product(iterator from, iterator to,
                                                       bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    return accumulate<accumulation::product>(value_at(from), value_at(to), skip_nulls);
}

template <typename T>
aggregation::accumulation_result<T> column<T>::sum_of_abs(iterator from, iterator to,
                                                          bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    const T * first = value_at(from);
    const T * last = value_at(to);
    std::uint64_t used = 0;
    if constexpr (std::is_same_v<T, double>) {
        double total = 0.0;
        for (const T * p = first; p != last; ++p) {
            if (skip_nulls && is_null(*p)) continue;
            ++used;
            total += std::fabs(*p);
        }
        if (used == 0) return {0, nan};
        return {used, total};
    } else {
        // Magnitudes cannot sum to a negative number: the total saturates.
        std::uint64_t total = 0;
        for (const T * p = first; p != last; ++p) {
            if (skip_nulls && is_null(*p)) continue;
            ++used;
            const auto m = *p < 0 ? 0 - static_cast<std::uint64_t>(*p) : static_cast<std::uint64_t>(*p);
            total = saturating_add(total, m);
        }
        if (used == 0) return {0, nan, int64_min};
        const auto saturated = static_cast<std::int64_t>(std::min<std::uint64_t>(total, int64_max));
        return {used, as_double(saturated), saturated};
    }
}

template <typename T>
aggregation::accumulation_result<double> column<T>::sum_of_reciprocals(iterator from, iterator to,
                                                                       bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    const T * first = value_at(from);
    const T * last = value_at(to);
    const double empty = std::is_same_v<T, double> ? nan : as_double(int64_min);
    std::uint64_t used = 0;
    double total = 0.0;
    for (const T * p = first; p != last; ++p) {
        if (skip_nulls && is_null(*p)) continue;
        ++used;
        total += 1.0 / as_double(*p);
    }
    if (used == 0) return {0, empty};
    return {used, total};
}

// The mantissa is renormalised after every multiply, so that a long run of
// small or large factors neither underflows nor overflows it.
template <typename T>
aggregation::product_result column<T>::split_product(iterator from, iterator to,
                                                     bool skip_nulls) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    const T * first = value_at(from);
    const T * last = value_at(to);
    double mantissa = 1.0;
    std::int64_t exponent = 0;
    std::uint64_t counted = 0;
    for (const T * p = first; p != last; ++p) {
        const bool null = is_null(*p);
        if (skip_nulls && null) continue;
        if (!null || std::is_same_v<T, std::int64_t>) ++counted;
        int k = 0;
        const double f = std::frexp(as_double(*p), &k);
        int renormalised = 0;
        mantissa = std::frexp(mantissa * f, &renormalised);
        exponent += static_cast<std::int64_t>(k) + renormalised;
    }
    int k = 0;
    const double f = std::frexp(mantissa, &k);
    return {counted, f, exponent + k};
}

namespace {

template <typename T> bool differ(const T & a, const T & b) noexcept
{
    if constexpr (std::is_same_v<T, yvo::slice>)
        return a.size() != b.size() || (a.size() != 0 && std::memcmp(a.data(), b.data(), a.size()) != 0);
    else
        return a != b;
}

} // namespace

template <typename T>
aggregation::sum_of_abs_changes_result<T> column<T>::sum_of_abs_changes(iterator from, iterator to,
                                                                        bool) const noexcept
    requires(std::is_arithmetic_v<T>)
{
    aggregation::sum_of_abs_changes_result<T> result;
    result.sum = T{};
    const std::size_t end = index_of(to);
    std::size_t i = index_of(from);
    if (!start_changes(result, i, end)) return result;
    T previous = values[i];
    for (++i; i < end; ++i) {
        const T x = values[i];
        if (is_null(x)) continue;
        ++result.count;
        if constexpr (std::is_same_v<T, double>) {
            result.sum += std::fabs(x - previous);
        } else {
            // A sum of distances cannot be negative: it saturates (the
            // specified form wraps, and a swing between the int64 extremes
            // read as -2).
            const __int128 distance = static_cast<__int128>(std::max(x, previous)) - std::min(x, previous);
            result.sum = static_cast<std::int64_t>(
                std::min<__int128>(static_cast<__int128>(result.sum) + distance, int64_max));
        }
        previous = x;
    }
    result.last = previous;
    return result;
}

template <typename T>
aggregation::adjacent_count_result<T> column<T>::adjacent_count(iterator from, iterator to,
                                                                bool) const noexcept
{
    aggregation::adjacent_count_result<T> result;
    const std::size_t end = index_of(to);
    std::size_t i = index_of(from);
    if (!start_changes(result, i, end)) return result;
    T previous = values[i];
    for (++i; i < end; ++i) {
        const T & x = values[i];
        if (is_null(x)) continue;
        ++result.count;
        if (differ(x, previous)) {
            ++result.adjacent_count;
            previous = x;
        }
    }
    result.last = previous;
    return result;
}

template <typename T>
yvo::tdigest column<T>::tdigest(iterator from, iterator to, bool skip_nulls) const
    requires(std::is_arithmetic_v<T>)
{
    yvo::tdigest digest;
    const T * first = value_at(from);
    const T * last = value_at(to);
    yvo::tdigest_values values;
    values.reserve(static_cast<std::size_t>(last - first));
    for (const T * p = first; p != last; ++p) {
        if (!skip_nulls || !is_null(*p)) values.push_back(as_double(*p));
    }
    yvo::assign_runs(digest, values);
    digest.compress();
    return digest;
}

// Bounds come from the values that are counted: for doubles the finite ones,
// so that an infinity never stretches the tree.
template <typename T>
yvo::qdigest<T> column<T>::qdigest(iterator from, iterator to, bool skip_nulls) const
    requires(std::is_arithmetic_v<T>)
{
    yvo::qdigest<T> digest;
    const T * first = value_at(from);
    const T * last = value_at(to);
    auto counted = [skip_nulls](const T & v) {
        if constexpr (std::is_same_v<T, double>)
            return std::isfinite(v);
        else
            return !(skip_nulls && is_null(v));
    };
    const T * smallest = nullptr;
    const T * largest = nullptr;
    std::size_t count = 0;
    for (const T * p = first; p != last; ++p) {
        if (!counted(*p)) continue;
        ++count;
        if (smallest == nullptr || *p < *smallest) smallest = p;
        if (largest == nullptr || *largest < *p) largest = p;
    }
    if (smallest == nullptr) return digest;
    digest.set_bounds(*smallest, *largest);
    if constexpr (std::is_same_v<T, std::int64_t>) {
        // Each value's distance from the smallest, sorted: the leaves in
        // order, folded depth by depth without a map of every leaf.
        const auto offsets = std::make_unique_for_overwrite<std::uint64_t[]>(count);
        const auto scratch = std::make_unique_for_overwrite<std::uint64_t[]>(count);
        std::size_t n = 0;
        for (const T * p = first; p != last; ++p)
            if (counted(*p))
                offsets[n++] = static_cast<std::uint64_t>(*p) - static_cast<std::uint64_t>(*smallest);
        digest.assign_sorted_offsets(yvo::radix_sort_keys(offsets.get(), scratch.get(), count), count);
        return digest;
    }
    // No more leaves than values, nor than keys in the range: room for them
    // all at once instead of growing the map pass after pass.
    digest.nodes.reserve(static_cast<std::size_t>(std::min(absl::int128{count}, digest.range)));
    for (const T * p = first; p != last; ++p) {
        if (!counted(*p)) continue;
        const absl::uint128 leaf =
            digest.universe + static_cast<absl::uint128>(digest.to_key(*p) - digest.base);
        digest.nodes[leaf] += 1;
    }
    digest.total = count;
    digest.compress();
    return digest;
}

void log_aggregation_optimization_level()
{
    yvo::log::emit(yvo::log::level::info, "Vectorization enabled for Intel x64");
}

template <typename T> T column<T>::null_value() noexcept
{
    return null_of<T>();
}

template <typename T> bool column<T>::is_null_value(const T & value) noexcept
{
    return is_null(value);
}

template class column<double>;
template class column<std::int64_t>;
template class column<yvo::timespec>;
template class column<yvo::slice>;

} // namespace yvo::kernel
