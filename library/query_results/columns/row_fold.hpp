#pragma once

// Folding a run of rows of one result column into one partial aggregate:
// null rows skipped, every other row made a one-row aggregate and merged into
// the running one by the aggregator's own merge (the moments take their
// powers about the rows' mean instead, in two passes). The whole-column fold and
// the window kernels' frames share these folds, so a frame aggregates exactly
// as the same rows would as a column.

#include "kernel/aggregators/aggregator.hpp"
#include "kernel/aggregators/saturating.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/null_values.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace yvo::query::row_fold {

namespace agg = yvo::aggregation;

// The rows a fold reads: timestamps beside values, of equal length. A whole
// column and one window frame are both such a run of rows.
template <typename T> struct fold_rows
{
    std::span<const yvo::timespec> timestamps;
    std::span<const T> values;
};

// The scalar storages whose rows the aggregators read; arrays are never
// folded.
template <typename T>
constexpr bool fold_scalar = std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                             std::is_same_v<T, shared_buffer> || std::is_same_v<T, yvo::timespec>;

template <typename T>
constexpr bool fold_number = std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>;

template <typename T> bool fold_row_is_null(const T & value) noexcept
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return value == null_int64;
    else if constexpr (std::is_same_v<T, double>)
        return std::isnan(value);
    else if constexpr (std::is_same_v<T, shared_buffer>)
        return !value || value->empty();
    else
        return value.is_null();
}

inline double fold_as_double(std::int64_t v) noexcept
{
    return static_cast<double>(v);
}
inline double fold_as_double(double v) noexcept
{
    return v;
}

// The one-row aggregate of value v at ts for aggregator X, for the storages
// that X folds with a merge of its own; void where X does not take T.
template <typename X, typename T> auto fold_point(const T & v, const yvo::timespec & ts)
{
    using namespace yvo::aggregation;
    if constexpr (std::is_same_v<X, count_aggregator>) {
        return count_result{1};
    } else if constexpr ((std::is_same_v<X, min_aggregator> || std::is_same_v<X, max_aggregator> ||
                          std::is_same_v<X, abs_min_aggregator> ||
                          std::is_same_v<X, abs_max_aggregator>)&&!std::is_same_v<T, shared_buffer>) {
        return yvo::data_point<T>{ts, v, 1};
    } else if constexpr (std::is_same_v<X, first_aggregator> || std::is_same_v<X, last_aggregator>) {
        return yvo::data_point<T>{ts, v, 1};
    } else if constexpr (std::is_same_v<X, adjacent_count_aggregator>) {
        return adjacent_count_result<T>{1, v, v, ts, 0};
    } else if constexpr (!fold_number<T>) {
        return;
    } else if constexpr (std::is_same_v<X, sum_aggregator>) {
        if constexpr (std::is_same_v<T, double>)
            return accumulation_result<double>{1, v};
        else
            return accumulation_result<std::int64_t>{1, fold_as_double(v), v};
    } else if constexpr (std::is_same_v<X, sum_of_abs_aggregator>) {
        if constexpr (std::is_same_v<T, double>) {
            return accumulation_result<double>{1, std::fabs(v)};
        } else {
            // The null value never gets here, so the magnitude fits.
            const std::int64_t magnitude = v < 0 ? -v : v;
            return accumulation_result<std::int64_t>{1, fold_as_double(magnitude), magnitude};
        }
    } else if constexpr (std::is_same_v<X, squared_sum_aggregator>) {
        if constexpr (std::is_same_v<T, double>) {
            return accumulation_result<double>{1, v * v};
        } else {
            // A square cannot be negative: it saturates instead of wrapping;
            // the double holds the true square (the specified form took it
            // from the saturated one: 9.22e18 for 4e9 squared).
            const double x = fold_as_double(v);
            return accumulation_result<std::int64_t>{1, x * x, saturating_mul(v, v)};
        }
    } else if constexpr (std::is_same_v<X, product_aggregator>) {
        if constexpr (std::is_same_v<T, double>)
            return accumulation_result<double>{1, v};
        else
            return accumulation_result<std::int64_t>{1, fold_as_double(v), v};
    } else if constexpr (std::is_same_v<X, spread_aggregator>) {
        const yvo::data_point<T> point{ts, v, 1};
        return minmax_result<yvo::data_point<T>>{1, point, point};
    } else if constexpr (std::is_same_v<X, variance_aggregator>) {
        // The value's powers about itself (all 0), which tells that the
        // moments fold numbers; the rows fold in fold_moments, about their
        // mean. The specified raw powers cancel once the mean is large
        // against the spread.
        return moments<2>{1, {}, fold_as_double(v)};
    } else if constexpr (std::is_same_v<X, skewness_aggregator>) {
        return moments<3>{1, {}, fold_as_double(v)};
    } else if constexpr (std::is_same_v<X, kurtosis_aggregator>) {
        return moments<4>{1, {}, fold_as_double(v)};
    } else if constexpr (std::is_same_v<X, sum_of_abs_changes_aggregator>) {
        return sum_of_abs_changes_result<T>{1, v, v, ts, T{}};
    } else if constexpr (std::is_same_v<X, geometric_mean_aggregator>) {
        int exponent = 0;
        const double mantissa = std::frexp(fold_as_double(v), &exponent);
        return product_result{1, mantissa, exponent};
    } else if constexpr (std::is_same_v<X, harmonic_mean_aggregator>) {
        return accumulation_result<double>{1, 1.0 / fold_as_double(v)};
    } else if constexpr (std::is_same_v<X, tdigest_aggregator>) {
        yvo::tdigest digest;
        digest.centroids.push_back(yvo::tdigest::centroid{fold_as_double(v), 1});
        return digest;
    } else {
        return;
    }
}

template <typename X, typename T>
constexpr bool fold_has_point = !std::is_void_v<decltype(fold_point<X, T>(
    std::declval<const T &>(), std::declval<const yvo::timespec &>()))>;

// The row loop: null rows skipped, the first point taken whole, every later
// one merged into the running aggregate (left) by the aggregator's own merge.
// Within one column every point has one alternative, so the merge never
// meets another.
template <typename X, typename T>
agg::partial_result fold_merged(const X & aggregator, const fold_rows<T> & s)
{
    using point_type = decltype(fold_point<X, T>(s.values.front(), s.timestamps.front()));
    std::optional<point_type> running;
    const std::size_t rows = s.timestamps.size();
    for (std::size_t i = 0; i < rows; ++i) {
        const T & v = s.values[i];
        if (fold_row_is_null(v)) continue;
        auto point = fold_point<X, T>(v, s.timestamps[i]);
        if (running)
            *running = aggregator.do_merge_results(*running, point);
        else
            running.emplace(std::move(point));
    }
    if (!running) return agg::empty_result{};
    return agg::partial_result{std::move(*running)};
}

// Variance, skewness and kurtosis: the powers about the mean of the rows,
// found in a first pass. Merged one point after another, the sums are taken
// about the first value, and grow (and round) with its distance from the
// rest: 1e3 before a million values 0 and 1 gave a kurtosis of 639746.6 for
// 639739.6. About the mean, the sums are the central moments themselves.
template <std::size_t Powers, typename T> agg::partial_result fold_moments(const fold_rows<T> & s)
{
    std::uint64_t count = 0;
    double first = 0.0;
    double offsets = 0.0;
    for (const T & v : s.values) {
        if (fold_row_is_null(v)) continue;
        const double x = fold_as_double(v);
        if (count++ == 0) first = x;
        offsets += x - first;
    }
    if (count == 0) return agg::empty_result{};
    agg::moments<Powers> out{count, {}, first + offsets / static_cast<double>(count)};
    for (const T & v : s.values) {
        if (fold_row_is_null(v)) continue;
        const double d = fold_as_double(v) - out.shift;
        double power = 1.0;
        for (double & sum : out.sums)
            sum += (power *= d);
    }
    return agg::partial_result{out};
}

// Every point is a one-value map; adding each into the running map is the
// map merge without a copy of the map per row.
template <typename T> agg::partial_result fold_histogram(const fold_rows<T> & s)
{
    yvo::frequency_map<T> running;
    const std::size_t rows = s.timestamps.size();
    for (std::size_t i = 0; i < rows; ++i) {
        if (fold_row_is_null(s.values[i])) continue;
        running.counts[s.values[i]] += 1;
    }
    if (running.counts.empty()) return agg::empty_result{};
    return agg::partial_result{std::move(running)};
}

// A one-value digest; an infinite double bounds the digest but is counted in
// no node.
template <typename T> yvo::qdigest<T> fold_qdigest_point(T v)
{
    yvo::qdigest<T> point;
    point.set_bounds(v, v);
    if constexpr (std::is_same_v<T, double>) {
        if (!std::isfinite(v)) {
            point.compress();
            return point;
        }
    }
    point.nodes[1] = 1;
    point.total = 1;
    point.compress();
    return point;
}

// The q-digest merge with the running digest on the left. The point has one
// node at most, so the running digest is the one that receives, and it can do
// so in place instead of being copied per row.
template <typename T> agg::partial_result fold_qdigest(const fold_rows<T> & s)
{
    std::optional<yvo::qdigest<T>> running;
    const std::size_t rows = s.timestamps.size();
    for (std::size_t i = 0; i < rows; ++i) {
        const T v = s.values[i];
        if (fold_row_is_null(v)) continue;
        auto point = fold_qdigest_point(v);
        if (!running || running->total == 0)
            running.emplace(std::move(point));
        else if (point.total != 0)
            running->unconditional_merge(point);
    }
    if (!running) return agg::empty_result{};
    return agg::partial_result{std::move(*running)};
}

// The accumulated array of the non-null values, in storage order, in one
// vector that only this fold holds while it grows.
template <typename E, typename T, typename Convert>
agg::partial_result fold_array_of(const fold_rows<T> & s, Convert convert)
{
    yvo::data_array<E> running;
    running.timestamp = yvo::timespec{0, 0};
    const std::size_t rows = s.timestamps.size();
    for (std::size_t i = 0; i < rows; ++i) {
        const T & v = s.values[i];
        // A timestamp whose seconds are null is null, whatever its nanoseconds.
        if constexpr (std::is_same_v<T, yvo::timespec>) {
            if (v.tv_sec == null_int64) continue;
        } else {
            if (fold_row_is_null(v)) continue;
        }
        if (!running.values) running.values = std::make_shared<typename yvo::data_array<E>::values_type>();
        running.values->push_back(convert(v));
    }
    if (!running.values) return agg::empty_result{};
    return agg::partial_result{std::move(running)};
}

template <typename T>
agg::partial_result fold_array(const fold_rows<T> & s, yvo_query_result_value_type_t kind)
{
    const auto same = [](const T & v) { return v; };
    if constexpr (std::is_same_v<T, shared_buffer>) {
        // Strings accumulate as strings so that they finish as an array of
        // strings, the kind of the column they go to.
        if (kind == yvo_query_result_string)
            return fold_array_of<agg::string_result>(s, [](const T & v) { return agg::string_result{v}; });
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        // A count column accumulates into an array of strings: its counts
        // go as their decimal texts.
        if (kind == yvo_query_result_count) {
            return fold_array_of<agg::string_result>(s, [](std::int64_t v) {
                const auto digits = fmt::format_int(v);
                return agg::string_result{make_shared_buffer(
                    slice{reinterpret_cast<const std::uint8_t *>(digits.data()), digits.size()})};
            });
        }
    }
    return fold_array_of<T>(s, same);
}

// A kind the aggregator does not take: every row, null or not, makes the
// result invalid.
template <typename T> agg::partial_result fold_refused(const fold_rows<T> & s)
{
    if (s.timestamps.empty()) return agg::empty_result{};
    return agg::invalid_result{};
}

// Whether aggregator X folds the values of storage T with a fold of its
// own: the table of the 25 aggregators by the 9 storages. Every other pair
// is refused (the invalid result as soon as a row is folded).
template <typename X, typename T> constexpr bool folds_values() noexcept
{
    using namespace yvo::aggregation;
    if constexpr (!fold_scalar<T>)
        return false;
    else if constexpr (std::is_same_v<X, none_aggregator> || std::is_same_v<X, invalid_aggregator> ||
                       std::is_same_v<X, histogram_aggregator> || std::is_same_v<X, array_accum_aggregator>)
        return true;
    else if constexpr (std::is_same_v<X, qdigest_aggregator>)
        return fold_number<T>;
    else
        return fold_has_point<X, T>;
}

// The rows of `s` folded by X. `kind` is the value kind of the column the
// rows come from; only the array accumulation reads it.
template <typename X, typename T>
agg::partial_result fold_rows_with(const X & aggregator, const fold_rows<T> & s,
                                   yvo_query_result_value_type_t kind)
{
    using namespace yvo::aggregation;
    if constexpr (!folds_values<X, T>()) {
        return fold_refused(s);
    } else if constexpr (std::is_same_v<X, none_aggregator>) {
        return empty_result{};
    } else if constexpr (std::is_same_v<X, invalid_aggregator>) {
        for (const auto & v : s.values) {
            if (!fold_row_is_null(v)) return invalid_result{};
        }
        return empty_result{};
    } else if constexpr (std::is_same_v<X, histogram_aggregator>) {
        return fold_histogram(s);
    } else if constexpr (std::is_same_v<X, array_accum_aggregator>) {
        return fold_array(s, kind);
    } else if constexpr (std::is_same_v<X, qdigest_aggregator>) {
        return fold_qdigest(s);
    } else if constexpr (std::is_same_v<X, variance_aggregator>) {
        return fold_moments<2>(s);
    } else if constexpr (std::is_same_v<X, skewness_aggregator>) {
        return fold_moments<3>(s);
    } else if constexpr (std::is_same_v<X, kurtosis_aggregator>) {
        return fold_moments<4>(s);
    } else {
        return fold_merged(aggregator, s);
    }
}

// fold_rows_with for whichever aggregator `aggregator` holds. Compiled once
// per storage, in column_fold.cpp, for every caller that does not need the
// aggregator's type: a fold is a loop over rows, beside which the dispatch
// costs nothing.
template <typename T>
agg::partial_result fold_rows_by(const agg::aggregator_variant & aggregator, const fold_rows<T> & s,
                                 yvo_query_result_value_type_t kind)
{
    return std::visit([&](const auto & chosen) { return fold_rows_with(chosen, s, kind); }, aggregator);
}

#define YVO_FOLD_ROWS_BY(prefix, T)                                                                          \
    prefix template agg::partial_result fold_rows_by(const agg::aggregator_variant &, const fold_rows<T> &,  \
                                                     yvo_query_result_value_type_t);
// One line per storage of result_column_storage_variant.
#define YVO_FOLD_ROWS_BY_EVERY_STORAGE(prefix)                                                               \
    YVO_FOLD_ROWS_BY(prefix, std::int64_t)                                                                   \
    YVO_FOLD_ROWS_BY(prefix, double)                                                                         \
    YVO_FOLD_ROWS_BY(prefix, shared_buffer)                                                                  \
    YVO_FOLD_ROWS_BY(prefix, yvo::timespec)                                                                  \
    YVO_FOLD_ROWS_BY(prefix, result_array<double>)                                                           \
    YVO_FOLD_ROWS_BY(prefix, result_array<std::int64_t>)                                                     \
    YVO_FOLD_ROWS_BY(prefix, result_array<yvo_timespec_t>)                                                   \
    YVO_FOLD_ROWS_BY(prefix, result_array<yvo_string_t>)                                                     \
    YVO_FOLD_ROWS_BY(prefix, result_array<yvo_blob_t>)

YVO_FOLD_ROWS_BY_EVERY_STORAGE(extern)

} // namespace yvo::query::row_fold
