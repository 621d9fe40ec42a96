#include "query_results/columns/column_transformations.hpp"

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/transformation_values.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace yvo::query {

namespace {

namespace tv = transformation;

template <typename T> using transform_storage = yvo::detail::result_column_storage<T>;

// Rows from the first non-null one on: a null row takes the running total of
// the rows before it.
template <typename T> void cumulate(transform_storage<T> & s, bool product)
{
    auto & v = s.values;
    const std::size_t f = tv::first_non_null(v);
    if (f == v.size()) return;
    T acc = v[f];
    for (std::size_t i = f + 1; i < v.size(); ++i) {
        const T x = v[i];
        if (!tv::is_null(x)) {
            if constexpr (std::is_same_v<T, double>)
                acc = product ? acc * x : acc + x;
            else
                acc = product ? tv::wrapping_mul(acc, x) : tv::wrapping_add(acc, x);
        }
        v[i] = acc;
    }
}

double point_factor(std::uint64_t n) noexcept
{
    return 2.0 / (static_cast<double>(n) + 1.0);
}

// One step of an exponential average, alpha x + (1 - alpha) average, with
// the one rounding of a fused multiply-add.
double smooth(double alpha, double x, double average) noexcept
{
    return std::fma(alpha, x, (1.0 - alpha) * average);
}

double to_double(double v) noexcept
{
    return v;
}
double to_double(std::int64_t v) noexcept
{
    return static_cast<double>(v);
}

template <typename T> void exponential_average(transform_storage<T> & s, std::uint64_t n)
{
    auto & v = s.values;
    const std::size_t f = tv::first_non_null(v);
    if (f == v.size()) return;
    const double alpha = point_factor(n);
    double ema = to_double(v[f]);
    v[f] = tv::from_double<T>(ema);
    for (std::size_t i = f + 1; i < v.size(); ++i) {
        if (!tv::is_null(v[i])) ema = smooth(alpha, to_double(v[i]), ema);
        v[i] = tv::from_double<T>(ema);
    }
}

// Only the MACD line: the fast average minus the slow one.
template <typename T>
void macd(transform_storage<T> & s, std::uint64_t fast_period, std::uint64_t slow_period)
{
    auto & v = s.values;
    const std::size_t f = tv::first_non_null(v);
    if (f == v.size()) return;
    const double fast_factor = point_factor(fast_period);
    const double slow_factor = point_factor(slow_period);
    double fast = to_double(v[f]);
    double slow = fast;
    v[f] = tv::from_double<T>(fast - slow);
    for (std::size_t i = f + 1; i < v.size(); ++i) {
        if (!tv::is_null(v[i])) {
            const double x = to_double(v[i]);
            slow = smooth(slow_factor, x, slow);
            fast = smooth(fast_factor, x, fast);
        }
        v[i] = tv::from_double<T>(fast - slow);
    }
}

// A window of n rows is never longer than the rows it can hold, so the ring
// of raw values is sized by both; only a count that no ring could ever hold
// is refused.
std::size_t ring_size(std::uint64_t n, std::size_t rows)
{
    if (n >= (std::uint64_t{1} << 61)) throw std::length_error("circular_buffer");
    return static_cast<std::size_t>(std::min<std::uint64_t>(n, rows));
}

// The mean or sum of the non-null values among the last n rows of `in`,
// written to `out` (`in` itself when InPlace), kept by a running sum and
// count that are never recomputed. A row leaving the window is read back
// from `in`, or from a ring of raw values when `out` overwrites them. Rows
// before the first non-null one, and rows whose window holds no value, keep
// their own value.
template <bool Average, bool InPlace, typename T>
void moving_average_or_sum(const T * const in, T * const out, std::size_t rows, std::uint64_t n)
{
    std::size_t f = 0;
    while (f < rows && tv::is_null(in[f]))
        ++f;
    if constexpr (!InPlace) std::copy(in, in + f, out);
    if (f == rows) return;
    const std::size_t width = ring_size(n, rows - f);
    std::vector<T> ring_values(InPlace ? width : 0);
    T * const ring = ring_values.data();
    T sum{};
    std::size_t count = 0;
    std::size_t i = f;
    for (; i < rows && i - f < width; ++i) {
        const T x = in[i];
        if constexpr (InPlace) ring[i - f] = x;
        if (!tv::is_null(x)) {
            sum = tv::add(sum, x);
            ++count;
        }
        out[i] = Average ? tv::mean_of(sum, count) : sum;
    }
    for (std::size_t slot = 0; i < rows; ++i) {
        const T x = in[i];
        if (!tv::is_null(x)) {
            sum = tv::add(sum, x);
            ++count;
        }
        T oldest;
        if constexpr (InPlace) {
            oldest = ring[slot];
            ring[slot] = x;
            if (++slot == width) slot = 0;
        } else {
            oldest = in[i - width];
        }
        if (!tv::is_null(oldest)) {
            sum = tv::subtract(sum, oldest);
            --count;
        }
        out[i] = count != 0 ? (Average ? tv::mean_of(sum, count) : sum) : x;
    }
}

template <bool Average, typename T> void moving_average_or_sum(transform_storage<T> & s, std::uint64_t n)
{
    moving_average_or_sum<Average, true>(s.values.data(), s.values.data(), s.values.size(), n);
}

// The least (or greatest) non-null value among the last n rows; the ring of
// raw values is rescanned only when the extreme leaves the window.
template <bool Max, typename T> void moving_extremum(transform_storage<T> & s, std::uint64_t n)
{
    auto & v = s.values;
    const std::size_t rows = v.size();
    const std::size_t f = tv::first_non_null(v);
    if (f == rows) return;
    std::vector<T> ring(ring_size(n, rows - f));
    const std::size_t width = ring.size();
    ring[0] = v[f];
    T m = v[f];
    std::size_t mi = f;
    for (std::size_t i = f + 1; i < rows; ++i) {
        const T x = v[i];
        ring[(i - f) % width] = x;
        if (!tv::is_null(x) && (tv::is_null(m) || tv::beats<Max>(x, m))) {
            m = x;
            mi = i;
        } else if (i - mi >= n) {
            // Newest to oldest: among equal values the newest stays.
            const std::size_t oldest = i - f + 1 > width ? i + 1 - width : f;
            std::size_t chosen = i;
            T candidate = x;
            for (std::size_t r = i; r-- > oldest;) {
                const T older = ring[(r - f) % width];
                if (!tv::is_null(older) && (tv::is_null(candidate) || tv::beats<Max>(older, candidate))) {
                    candidate = older;
                    chosen = r;
                }
            }
            m = candidate;
            mi = chosen;
        }
        v[i] = m;
    }
}

template <typename T> std::size_t row_count(const transform_storage<T> & s) noexcept
{
    return s.timestamps.size();
}

// The point counts of MACD (fast, slow) or RSI (period), with their defaults.
template <std::size_t Most>
yvo_error_t read_counts(std::span<const transformation_parameter> parameters, std::uint64_t (&counts)[Most])
{
    if (parameters.size() > Most) return yvo_e_invalid_query;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const auto * count = std::get_if<std::uint64_t>(&parameters[k]);
        if (count == nullptr) return yvo_e_invalid_query;
        counts[k] = *count;
    }
    return yvo_e_ok;
}

template <typename T>
yvo_error_t transform_storage_of(transform_storage<T> & s, transformation_type type,
                                 std::span<const transformation_parameter> parameters)
{
    using t = transformation_type;
    switch (type) {
    case t::cumulative_sum:
    case t::cumulative_product:
        cumulate(s, type == t::cumulative_product);
        return yvo_e_ok;
    case t::macd: {
        std::uint64_t periods[2] = {12, 26};
        if (const auto code = read_counts(parameters, periods)) return code;
        if (row_count(s) != 0) macd(s, periods[0], periods[1]);
        return yvo_e_ok;
    }
    case t::rsi: {
        std::uint64_t period[1] = {14};
        if (const auto code = read_counts(parameters, period)) return code;
        if (row_count(s) != 0) do_rsi(s, period[0]);
        return yvo_e_ok;
    }
    case t::moving_average:
    case t::moving_sum:
    case t::moving_min:
    case t::moving_max:
    case t::exponential_moving_average:
        break;
    default:
        return yvo_e_internal_local;
    }
    if (parameters.size() != 1) return yvo_e_internal_local;
    if (const auto * span = std::get_if<time::duration>(&parameters[0]))
        return do_transform_per_duration(s, type, *span);
    const auto * count = std::get_if<std::uint64_t>(&parameters[0]);
    if (count == nullptr) return yvo_e_internal_local;
    const std::uint64_t n = *count;
    if (n == 0) return yvo_e_invalid_argument;
    if (row_count(s) == 0) return yvo_e_ok;
    switch (type) {
    case t::moving_average:
        moving_average_or_sum<true>(s, n);
        break;
    case t::moving_sum:
        moving_average_or_sum<false>(s, n);
        break;
    case t::moving_min:
        moving_extremum<false>(s, n);
        break;
    case t::moving_max:
        moving_extremum<true>(s, n);
        break;
    default:
        exponential_average(s, n);
        break;
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t transform(yvo::detail::result_column_storage<double> & storage, transformation_type type,
                      std::span<const transformation_parameter> parameters)
{
    return transform_storage_of(storage, type, parameters);
}

yvo_error_t transform(yvo::detail::result_column_storage<std::int64_t> & storage, transformation_type type,
                      std::span<const transformation_parameter> parameters)
{
    return transform_storage_of(storage, type, parameters);
}

yvo_error_t select_column_transform(timestamped_column & column, transformation_type type,
                                    std::span<const transformation_parameter> parameters)
{
    if (auto * doubles = std::get_if<transform_storage<double>>(&column.storage))
        return transform(*doubles, type, parameters);
    if (auto * integers = std::get_if<transform_storage<std::int64_t>>(&column.storage))
        return transform(*integers, type, parameters);
    return yvo_e_incompatible_type;
}

namespace {

// The moving mean or sum of a count of rows computed from `column` into a
// new column: the timestamps copied and each value written once, with no
// copy of the values to overwrite. Null for every other transformation,
// parameter or storage, which the in-place path serves.
std::shared_ptr<timestamped_column> moving_window_copy(const timestamped_column & column,
                                                       transformation_type type,
                                                       std::span<const transformation_parameter> parameters)
{
    const bool average = type == transformation_type::moving_average;
    if ((!average && type != transformation_type::moving_sum) || parameters.size() != 1) return nullptr;
    const auto * count = std::get_if<std::uint64_t>(&parameters[0]);
    if (count == nullptr || *count == 0) return nullptr;
    return std::visit(
        [&]<typename S>(const S & source) -> std::shared_ptr<timestamped_column> {
            if constexpr (std::is_same_v<S, transform_storage<double>> ||
                          std::is_same_v<S, transform_storage<std::int64_t>>) {
                auto copy = std::make_shared<timestamped_column>(column.value_type, column.aggregation);
                copy->partial_results = column.partial_results;
                S & target = copy->storage.template emplace<S>();
                target.timestamps = source.timestamps;
                target.values.resize(source.values.size());
                const auto * in = source.values.data();
                auto * out = target.values.data();
                if (average)
                    moving_average_or_sum<true, false>(in, out, source.values.size(), *count);
                else
                    moving_average_or_sum<false, false>(in, out, source.values.size(), *count);
                return copy;
            } else {
                return nullptr;
            }
        },
        column.storage);
}

} // namespace

std::shared_ptr<timestamped_column> apply_transformation(const std::shared_ptr<timestamped_column> & column,
                                                         transformation_type type,
                                                         std::span<const transformation_parameter> parameters)
{
    const auto source = column_or_empty(column);
    if (auto computed = moving_window_copy(*source, type, parameters)) return computed;
    auto copy = std::make_shared<timestamped_column>(*source);
    if (const yvo_error_t code = select_column_transform(*copy, type, parameters)) throw code;
    return copy;
}

} // namespace yvo::query
