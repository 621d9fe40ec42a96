#include "node/engine/partial_aggregate.hpp"

#include "node/engine/unmodelled_request.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::test_node {

// The helpers keep a namespace of their own: the node's sources build in
// batches, and these short names must meet no other file's.
namespace partial_aggregates {

using namespace aggregation;
using type = aggregation_type;

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// One non-NULL value of the group with its row's time.
template <typename T> struct timed
{
    yvo::timespec time;
    T value;
};

template <typename T> std::optional<T> as_kind(const cell_value & cell)
{
    if constexpr (std::is_same_v<T, double>) {
        if (const auto * integer = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*integer);
    }
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (const auto * real = std::get_if<double>(&cell))
            if (std::trunc(*real) == *real && std::fabs(*real) < 9.2e18)
                return static_cast<std::int64_t>(*real);
    }
    if (const auto * value = std::get_if<T>(&cell)) return *value;
    return std::nullopt;
}

template <typename T> std::vector<timed<T>> values_of(std::span<const timed_cell> rows)
{
    std::vector<timed<T>> values;
    values.reserve(rows.size());
    for (const auto & row : rows)
        if (const auto value = as_kind<T>(row.value)) values.push_back({row.time, *value});
    return values;
}

// The partial results hold blobs as shared buffers.
template <typename T> auto point_value(const T & value)
{
    if constexpr (std::is_same_v<T, std::string_view>)
        return make_shared_buffer(yvo::slice{value});
    else
        return value;
}

template <typename T> using point_of = yvo::data_point<decltype(point_value(std::declval<T>()))>;

template <typename T> point_of<T> make_point(const timed<T> & picked, std::uint64_t count)
{
    return {picked.time, point_value(picked.value), count};
}

// The magnitude; INT64_MIN is NULL and never reaches it. Timestamps are
// their own.
template <typename T> T magnitude(const T & value)
{
    if constexpr (std::is_same_v<T, double>)
        return std::fabs(value);
    else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, __int128>)
        return value < 0 ? -value : value;
    else
        return value;
}

// The first value that is strictly better by `better` than all before it.
template <typename T, typename Better>
partial_result pick_extreme(const std::vector<timed<T>> & values, Better better)
{
    if constexpr (std::is_same_v<T, std::string_view>) {
        return invalid_result{};
    } else {
        if (values.empty()) return empty_result{};
        const timed<T> * picked = &values.front();
        for (const auto & value : values)
            if (better(value.value, picked->value)) picked = &value;
        return make_point(*picked, values.size());
    }
}

template <typename T> partial_result first_or_last(const std::vector<timed<T>> & values, bool last)
{
    if (values.empty()) return empty_result{};
    // Rows are in time order; of rows with one time the first for first,
    // the last for last.
    return make_point(last ? values.back() : values.front(), 1);
}

template <typename T> constexpr bool is_number = std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>;

// The numeric aggregations below take one non-NULL value at least, of an
// int64 or double kind: `aggregate` answers the rest.

template <typename T> partial_result sum(const std::vector<timed<T>> & values)
{
    if constexpr (std::is_same_v<T, double>) {
        double total = 0.0;
        for (const auto & value : values)
            total += value.value;
        return accumulation_result<double>{values.size(), total};
    } else {
        // The exact sum: its int64 wraps, its double is the exact sum rounded once.
        __int128 total = 0;
        for (const auto & value : values)
            total += value.value;
        accumulation_result<std::int64_t> result{values.size(), static_cast<double>(total)};
        set_wrapped_sum(result, total);
        return result;
    }
}

// Sums of squares, of magnitudes and products of int64 values saturate (one
// above the NULL value at the low end).
std::int64_t saturate(__int128 value)
{
    return static_cast<std::int64_t>(std::clamp<__int128>(value, int64_min + 1, int64_max));
}

// `fold(total, exact, value)` for each value, from `start`: the double total,
// and for int64 values the exact one beside it.
template <typename T, typename Fold>
partial_result accumulation(const std::vector<timed<T>> & values, double start, Fold fold)
{
    double total = start;
    __int128 exact = static_cast<__int128>(start);
    for (const auto & value : values)
        fold(total, exact, value.value);
    if constexpr (std::is_same_v<T, double>)
        return accumulation_result<double>{values.size(), total};
    else
        return accumulation_result<std::int64_t>{values.size(), total, saturate(exact)};
}

template <typename T> partial_result sum_of_squares(const std::vector<timed<T>> & values)
{
    return accumulation(values, 0.0, [](double & total, __int128 & exact, T value) {
        const auto x = static_cast<double>(value);
        total = std::fma(x, x, total);
        if constexpr (std::is_same_v<T, std::int64_t>)
            exact = std::min<__int128>(exact + static_cast<__int128>(value) * value, int64_max);
    });
}

template <typename T> partial_result sum_of_abs(const std::vector<timed<T>> & values)
{
    // The int64 form's double is its saturated sum.
    return accumulation(values, 0.0, [](double & total, __int128 & exact, T value) {
        if constexpr (std::is_same_v<T, double>) {
            total += std::fabs(value);
        } else {
            exact = std::min<__int128>(exact + magnitude(static_cast<__int128>(value)), int64_max);
            total = static_cast<double>(saturate(exact));
        }
    });
}

template <typename T> partial_result product(const std::vector<timed<T>> & values)
{
    return accumulation(values, 1.0, [](double & total, __int128 & exact, T value) {
        total *= static_cast<double>(value);
        if constexpr (std::is_same_v<T, std::int64_t>) exact = saturate(exact * value);
    });
}

template <typename T> partial_result sum_of_reciprocals(const std::vector<timed<T>> & values)
{
    double total = 0.0;
    for (const auto & value : values)
        total += 1.0 / static_cast<double>(value.value);
    return accumulation_result<double>{values.size(), total};
}

// The product as mantissa x 2^exponent, so that it neither overflows nor
// underflows.
template <typename T> partial_result split_product(const std::vector<timed<T>> & values)
{
    double mantissa = 1.0;
    std::int64_t exponent = 0;
    for (const auto & value : values) {
        int factor_exponent = 0;
        const double factor = std::frexp(static_cast<double>(value.value), &factor_exponent);
        int carried = 0;
        mantissa = std::frexp(mantissa * factor, &carried);
        exponent += factor_exponent + carried;
    }
    return product_result{values.size(), mantissa, exponent};
}

template <typename T> partial_result spread(const std::vector<timed<T>> & values)
{
    // The earliest smallest and the latest largest.
    const timed<T> * low = &values.front();
    const timed<T> * high = &values.front();
    for (const auto & value : values) {
        if (value.value < low->value) low = &value;
        if (!(value.value < high->value)) high = &value;
    }
    const auto n = values.size();
    return minmax_result<yvo::data_point<T>>{n, make_point(*low, n), make_point(*high, n)};
}

// The raw sums of the first `Powers` powers, each summed in long double and
// rounded once.
template <std::size_t Powers, typename T> partial_result power_sums(const std::vector<timed<T>> & values)
{
    std::array<long double, Powers> sums{};
    for (const auto & value : values) {
        const auto x = static_cast<long double>(value.value);
        long double power = 1;
        for (auto & sum : sums)
            sum += (power *= x);
    }
    moments<Powers> result;
    result.count = values.size();
    for (std::size_t i = 0; i < Powers; ++i)
        result.sums[i] = static_cast<double>(sums[i]);
    return result;
}

// The t-digest of the values: a centroid each, compressed once.
template <typename T> partial_result values_tdigest(const std::vector<timed<T>> & values)
{
    std::vector<double> plain;
    plain.reserve(values.size());
    for (const auto & value : values)
        plain.push_back(static_cast<double>(value.value));
    yvo::tdigest digest;
    digest.assign(plain.begin(), plain.end());
    digest.compress();
    return digest;
}

// The q-digest of the values: a leaf count per value, then folded. A double
// digest counts its finite values only.
template <typename T> partial_result values_qdigest(const std::vector<timed<T>> & values)
{
    std::vector<T> counted;
    for (const auto & value : values)
        if constexpr (std::is_same_v<T, double>) {
            if (std::isfinite(value.value)) counted.push_back(value.value);
        } else {
            counted.push_back(value.value);
        }
    if (counted.empty()) return empty_result{};
    yvo::qdigest<T> digest;
    const auto [smallest, largest] = std::minmax_element(counted.begin(), counted.end());
    digest.set_bounds(*smallest, *largest);
    for (const T value : counted)
        digest.nodes[digest.universe + static_cast<absl::uint128>(digest.to_key(value) - digest.base)] += 1;
    digest.total = counted.size();
    digest.compress();
    return digest;
}

template <typename T> partial_result frequencies(const std::vector<timed<T>> & values)
{
    frequency_map<decltype(point_value(std::declval<T>()))> counted;
    for (const auto & value : values) {
        // One entry for -0.0 and 0.0.
        if constexpr (std::is_same_v<T, double>)
            ++counted.counts[value.value == 0.0 ? 0.0 : value.value];
        else
            ++counted.counts[point_value(value.value)];
    }
    return counted;
}

template <typename T> bool same_value(const T & a, const T & b)
{
    return a == b;
}

template <typename T> partial_result adjacent_count(const std::vector<timed<T>> & values)
{
    using stored = decltype(point_value(std::declval<T>()));
    adjacent_count_result<stored> result;
    result.count = values.size();
    result.first = point_value(values.front().value);
    result.first_timestamp = values.front().time;
    // The values that differ from the one before them.
    const T * previous = &values.front().value;
    for (const auto & value : values) {
        if (!same_value(value.value, *previous)) ++result.adjacent_count;
        previous = &value.value;
    }
    result.last = point_value(*previous);
    return result;
}

template <typename T> partial_result sum_of_abs_changes(const std::vector<timed<T>> & values)
{
    sum_of_abs_changes_result<T> result;
    result.count = values.size();
    result.first = values.front().value;
    result.first_timestamp = values.front().time;
    result.last = values.back().value;
    __int128 total = 0;
    double real_total = 0.0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if constexpr (std::is_same_v<T, double>)
            real_total += std::fabs(values[i].value - values[i - 1].value);
        else
            total = std::min<__int128>(
                total + magnitude(static_cast<__int128>(values[i].value) - values[i - 1].value), int64_max);
    }
    if constexpr (std::is_same_v<T, double>)
        result.sum = real_total;
    else
        result.sum = static_cast<std::int64_t>(total);
    return result;
}

// A plain column value: the group's first row stands for all of them, NULL
// or not.
template <typename T> partial_result first_row(std::span<const timed_cell> rows)
{
    if (rows.empty()) return empty_result{};
    const auto value = as_kind<T>(rows.front().value);
    using stored = decltype(point_value(std::declval<T>()));
    stored held = aggregation::null_value<stored>();
    if (value) held = point_value(*value);
    return yvo::data_point<stored>{rows.front().time, held, rows.size()};
}

template <typename T> partial_result aggregate(aggregation_type kind, std::span<const timed_cell> rows)
{
    if (kind == type::none) return first_row<T>(rows);
    const auto values = values_of<T>(rows);
    if (kind == type::count) return count_result{values.size()};
    const auto less = [](const T & a, const T & b) { return a < b; };
    const auto greater = [](const T & a, const T & b) { return b < a; };
    const auto closer = [](const T & a, const T & b) { return magnitude(a) < magnitude(b); };
    const auto farther = [](const T & a, const T & b) { return magnitude(b) < magnitude(a); };
    // An aggregation of numbers over texts or times is invalid; over no value, empty.
    const auto numeric = [&](auto compute) -> partial_result {
        if constexpr (!is_number<T>)
            return invalid_result{};
        else
            return values.empty() ? partial_result{empty_result{}} : compute(values);
    };
    const auto any_kind = [&](auto compute) -> partial_result {
        return values.empty() ? partial_result{empty_result{}} : compute(values);
    };
    switch (kind) {
    case type::first:
    case type::first_timestamp:
        return first_or_last(values, false);
    case type::last:
    case type::last_timestamp:
        return first_or_last(values, true);
    case type::min:
    case type::min_timestamp:
        return pick_extreme(values, less);
    case type::max:
    case type::max_timestamp:
        return pick_extreme(values, greater);
    case type::abs_min:
    case type::abs_min_timestamp:
        return pick_extreme(values, closer);
    case type::abs_max:
    case type::abs_max_timestamp:
        return pick_extreme(values, farther);
    case type::sum:
    case type::arithmetic_mean:
        return numeric([](const auto & v) { return sum(v); });
    case type::sum_of_squares:
    case type::quadratic_mean:
        return numeric([](const auto & v) { return sum_of_squares(v); });
    case type::sum_of_abs:
        return numeric([](const auto & v) { return sum_of_abs(v); });
    case type::product:
        return numeric([](const auto & v) { return product(v); });
    case type::harmonic_mean:
        return numeric([](const auto & v) { return sum_of_reciprocals(v); });
    case type::geometric_mean:
        return numeric([](const auto & v) { return split_product(v); });
    case type::spread:
        return numeric([](const auto & v) { return spread(v); });
    case type::sample_variance:
    case type::sample_stddev:
    case type::population_variance:
    case type::population_stddev:
        return numeric([](const auto & v) { return power_sums<2>(v); });
    case type::skewness:
        return numeric([](const auto & v) { return power_sums<3>(v); });
    case type::kurtosis:
        return numeric([](const auto & v) { return power_sums<4>(v); });
    case type::distinct_count:
    case type::median:
    case type::histogram:
        return any_kind([](const auto & v) { return frequencies(v); });
    case type::adjacent_count:
        return any_kind([](const auto & v) { return adjacent_count(v); });
    case type::sum_of_abs_changes:
        return numeric([](const auto & v) { return sum_of_abs_changes(v); });
    case type::approximate_median:
    case type::qdigest:
        return numeric([](const auto & v) { return values_qdigest(v); });
    case type::tdigest:
        return numeric([](const auto & v) { return values_tdigest(v); });
    default:
        throw unmodelled_request{
            fmt::format("the aggregation {} (\"{}\")", static_cast<int>(kind), aggregation_name(kind))};
    }
}

} // namespace partial_aggregates

value_kind kind_of_column(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_:
        return value_kind::doubles;
    case kernel::column_type::int64:
    case kernel::column_type::symbol:
        return value_kind::integers;
    case kernel::column_type::timestamp:
        return value_kind::timestamps;
    default:
        return value_kind::bytes;
    }
}

aggregation::partial_result partial_aggregate(aggregation_type type, value_kind kind,
                                              std::span<const timed_cell> rows)
{
    switch (kind) {
    case value_kind::doubles:
        return partial_aggregates::aggregate<double>(type, rows);
    case value_kind::integers:
        return partial_aggregates::aggregate<std::int64_t>(type, rows);
    case value_kind::timestamps:
        return partial_aggregates::aggregate<yvo::timespec>(type, rows);
    default:
        return partial_aggregates::aggregate<std::string_view>(type, rows);
    }
}

} // namespace yvo::test_node
