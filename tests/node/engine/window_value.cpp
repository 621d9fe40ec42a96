#include "node/engine/window_value.hpp"

#include "node/engine/unmodelled_request.hpp"

#include "records/aggregation/moments.hpp"
#include "time/row_time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>

namespace yvo::test_node {

// The helpers keep a namespace of their own: the node's sources build in
// batches, and these short names must meet no other file's.
namespace window_values {

using type = aggregation_type;

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

std::string printed(aggregation_type aggregation)
{
    if (aggregation == type::none) return "no aggregation";
    const std::string_view name = aggregation_name(aggregation);
    return name.empty() ? fmt::format("aggregation {}", static_cast<int>(aggregation)) : std::string{name};
}

[[noreturn]] void refused_by_cluster(const window_column & column, std::string_view why)
{
    throw unmodelled_request{
        fmt::format("column \"{}\" ({}) of an aggregated table: {}; a cluster refuses the "
                    "insertion with a kernel error the node does not model",
                    column.name, printed(column.aggregation), why)};
}

[[noreturn]] void not_modelled(const window_column & column)
{
    throw unmodelled_request{fmt::format("column \"{}\" of an aggregated table: {} over windows", column.name,
                                         printed(column.aggregation))};
}

template <typename T> constexpr bool is_number = std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>;

template <typename T> bool is_null_value(const T & value)
{
    if constexpr (std::is_same_v<T, double>)
        return std::isnan(value);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return value == int64_min;
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return value.is_null();
    else
        return value.empty();
}

template <typename T> assigned_value as_assigned(const T & value)
{
    if (is_null_value(value)) return std::monostate{};
    return value;
}

assigned_value time_value(std::int64_t time_ns)
{
    return yvo::time::from_wide_ns(time_ns);
}

// One non-NULL value of a run with its row's time.
template <typename T> struct timed
{
    std::int64_t time_ns = 0;
    T value{};
};

template <typename T> std::vector<timed<T>> non_null(const window_run & run, std::size_t source)
{
    std::vector<timed<T>> values;
    values.reserve(run.size());
    for (const window_row & row : run) {
        const T & value = std::get<T>(row.cells[source]);
        if (!is_null_value(value)) values.push_back({row.time_ns, value});
    }
    return values;
}

std::int64_t saturated(__int128 value)
{
    return static_cast<std::int64_t>(std::clamp<__int128>(value, int64_min + 1, int64_max));
}

// A two's-complement wrap of an exact sum.
std::int64_t wrapped(__int128 value)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<unsigned __int128>(value)));
}

// --- A plain column: the first row of the first run, which every later
// run must repeat (values compared as values; a NaN equals nothing).

template <typename T> bool identical(const T & a, const T & b)
{
    return a == b;
}

template <typename T> window_value plain_value(const window_column & column, std::span<const window_run> runs)
{
    const T & kept = std::get<T>(runs.front().front().cells[column.source]);
    for (const window_run & run : runs.subspan(1))
        if (!identical(kept, std::get<T>(run.front().cells[column.source])))
            refused_by_cluster(column, "two insertions into one window begin with different values");
    return {as_assigned(kept)};
}

// --- First and last: the earliest (latest) non-NULL row; of rows of one
// time the earlier (later) one, runs in order.

template <typename T>
window_value first_or_last(const window_column & column, std::span<const window_run> runs, bool last,
                           bool time)
{
    std::optional<timed<T>> best;
    for (const window_run & run : runs)
        for (const auto & value : non_null<T>(run, column.source))
            if (!best || (last ? value.time_ns >= best->time_ns : value.time_ns < best->time_ns))
                best = value;
    if (!best) return {std::monostate{}, true};
    return {time ? time_value(best->time_ns) : as_assigned(best->value)};
}

// --- Min, max and their absolute forms: the first value that beats every
// value before it.

template <typename T> auto magnitude(const T & value)
{
    if constexpr (std::is_same_v<T, double>)
        return std::fabs(value);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return value < 0 ? -static_cast<__int128>(value) : static_cast<__int128>(value);
    else
        return std::pair{
            value.tv_sec < 0 ? -static_cast<__int128>(value.tv_sec) : static_cast<__int128>(value.tv_sec),
            value.tv_nsec < 0 ? -static_cast<__int128>(value.tv_nsec) : static_cast<__int128>(value.tv_nsec)};
}

enum class extreme_kind : std::uint8_t
{
    least,
    greatest,
    least_magnitude,
    greatest_magnitude,
};

template <typename T> bool beats(const T & a, const T & b, extreme_kind kind)
{
    switch (kind) {
    case extreme_kind::least:
        return a < b;
    case extreme_kind::greatest:
        return b < a;
    case extreme_kind::least_magnitude:
        return magnitude(a) < magnitude(b);
    default:
        return magnitude(b) < magnitude(a);
    }
}

template <typename T>
window_value extreme(const window_column & column, std::span<const window_run> runs, extreme_kind kind,
                     bool time)
{
    if constexpr (std::is_same_v<T, std::string>) {
        refused_by_cluster(column, "blobs and strings have no order here");
    } else {
        std::optional<timed<T>> best;
        for (const window_run & run : runs)
            for (const auto & value : non_null<T>(run, column.source))
                if (!best || beats(value.value, best->value, kind)) best = value;
        if (!best) return {std::monostate{}};
        return {time ? time_value(best->time_ns) : as_assigned(best->value)};
    }
}

window_value count_of(const window_column & column, std::span<const window_run> runs)
{
    std::int64_t count = 0;
    for (const window_run & run : runs)
        for (const window_row & row : run)
            std::visit([&](const auto & value) { count += is_null_value(value) ? 0 : 1; },
                       row.cells[column.source]);
    return {count};
}

// --- Sums, products and means: a sum per run, then the runs' sums added (a
// product multiplied). A run whose double sum is NaN (infinities of both
// signs) adds its count but not its value.

enum class accumulation : std::uint8_t
{
    sum,
    squares,
    product,
    magnitudes,
    reciprocals,
};

struct accumulated
{
    std::uint64_t count = 0;
    double value = no_value;
    // int64 values: the exact sum; sums of squares and magnitudes and
    // products saturated.
    __int128 exact = 0;
};

template <typename T> accumulated accumulate_run(const window_run & run, std::size_t source, accumulation how)
{
    accumulated out;
    double value = how == accumulation::product ? 1.0 : 0.0;
    __int128 exact = how == accumulation::product ? 1 : 0;
    for (const auto & [time, x] : non_null<T>(run, source)) {
        ++out.count;
        const auto real = static_cast<double>(x);
        switch (how) {
        case accumulation::sum:
            value += real;
            if constexpr (std::is_same_v<T, std::int64_t>) exact += x;
            break;
        case accumulation::squares:
            value += real * real;
            if constexpr (std::is_same_v<T, std::int64_t>)
                exact = saturated(exact + static_cast<__int128>(x) * x);
            break;
        case accumulation::product:
            value *= real;
            if constexpr (std::is_same_v<T, std::int64_t>) exact = saturated(exact * x);
            break;
        case accumulation::magnitudes:
            value += std::fabs(real);
            if constexpr (std::is_same_v<T, std::int64_t>) exact = saturated(exact + magnitude(x));
            break;
        case accumulation::reciprocals:
            value += 1.0 / real;
            break;
        }
    }
    if (out.count != 0) {
        out.value = value;
        out.exact = exact;
        // The double of an int64 sum is the exact one, rounded once.
        if (std::is_same_v<T, std::int64_t> && how == accumulation::sum)
            out.value = static_cast<double>(exact);
    }
    return out;
}

// A double run that holds NaN met opposite infinities (or an infinity times
// zero): the whole window is NaN too. Only an int64 run's double, which its
// exact value stands beside, gives way.
template <typename T>
accumulated merge_accumulated(const accumulated & a, const accumulated & b, accumulation how)
{
    if (a.count == 0) return b;
    if (b.count == 0) return a;
    accumulated out;
    out.count = a.count + b.count;
    if (std::is_same_v<T, double>) {
        out.value = how == accumulation::product ? a.value * b.value : a.value + b.value;
    } else if (std::isnan(a.value)) {
        out.value = b.value;
        out.exact = b.exact;
    } else if (std::isnan(b.value)) {
        out.value = a.value;
        out.exact = a.exact;
    } else if (how == accumulation::product) {
        out.value = a.value * b.value;
        out.exact = saturated(a.exact * b.exact);
    } else {
        out.value = a.value + b.value;
        out.exact = how == accumulation::sum ? a.exact + b.exact : saturated(a.exact + b.exact);
    }
    return out;
}

template <typename T>
accumulated accumulate_runs(const window_column & column, std::span<const window_run> runs, accumulation how)
{
    accumulated total;
    for (const window_run & run : runs)
        total = merge_accumulated<T>(total, accumulate_run<T>(run, column.source, how), how);
    return total;
}

template <typename T>
window_value accumulation_value(const window_column & column, std::span<const window_run> runs,
                                accumulation how)
{
    if constexpr (!is_number<T>) {
        refused_by_cluster(column, "only numbers accumulate");
    } else {
        const accumulated total = accumulate_runs<T>(column, runs, how);
        if (total.count == 0) return {std::monostate{}};
        const auto n = static_cast<double>(total.count);
        const bool integers = std::is_same_v<T, std::int64_t>;
        switch (column.aggregation) {
        case type::arithmetic_mean:
            if (integers)
                return {as_assigned(static_cast<std::int64_t>(static_cast<__int128>(wrapped(total.exact)) /
                                                              static_cast<__int128>(total.count)))};
            return {as_assigned(total.value / n)};
        case type::quadratic_mean:
            if (integers)
                return {as_assigned(static_cast<std::int64_t>(
                    std::sqrt(static_cast<double>(static_cast<std::uint64_t>(total.exact) / total.count))))};
            return {as_assigned(std::sqrt(total.value / n))};
        case type::harmonic_mean:
            if (total.value == 0.0) return {std::monostate{}};
            return {as_assigned(n / total.value)};
        case type::sum:
            if (integers) return {as_assigned(wrapped(total.exact))};
            return {as_assigned(total.value)};
        default:
            if (integers) return {as_assigned(static_cast<std::int64_t>(total.exact))};
            return {as_assigned(total.value)};
        }
    }
}

// --- The geometric mean: per run the product as mantissa x 2^exponent,
// the factors split before they are multiplied in.

struct split_product
{
    std::uint64_t count = 0;
    double mantissa = 1.0;
    std::int64_t exponent = 0;

    void normalise()
    {
        int carried = 0;
        mantissa = std::frexp(mantissa, &carried);
        exponent += carried;
    }
};

template <typename T>
window_value geometric_mean(const window_column & column, std::span<const window_run> runs)
{
    if constexpr (!is_number<T>) {
        refused_by_cluster(column, "only numbers have a geometric mean");
    } else {
        split_product total;
        for (const window_run & run : runs) {
            split_product part;
            for (const auto & [time, x] : non_null<T>(run, column.source)) {
                int exponent = 0;
                part.mantissa *= std::frexp(static_cast<double>(x), &exponent);
                part.exponent += exponent;
                ++part.count;
            }
            part.normalise();
            if (part.count == 0) continue;
            if (total.count == 0) {
                total = part;
                continue;
            }
            total.count += part.count;
            total.mantissa *= part.mantissa;
            total.exponent += part.exponent;
            total.normalise();
        }
        if (total.count == 0) return {std::monostate{}};
        const double inverse = 1.0 / static_cast<double>(total.count);
        return {as_assigned(std::pow(total.mantissa, inverse) *
                            std::pow(2.0, inverse * static_cast<double>(total.exponent)))};
    }
}

// --- Variances, skewness and kurtosis: the raw sums of the first four
// powers per run, added run by run, in a plain loop of the node's own. Only
// the cut-off below which the values count as equal (no skewness, a
// kurtosis of -3) is the library's rule, so that both tell equal values
// from close ones alike whatever unit the values are written in.

template <typename T>
window_value moment_value(const window_column & column, std::span<const window_run> runs)
{
    if constexpr (!is_number<T>) {
        refused_by_cluster(column, "only numbers have moments");
    } else {
        std::uint64_t count = 0;
        std::array<double, 4> sums{};
        for (const window_run & run : runs) {
            std::array<double, 4> part{};
            std::uint64_t part_count = 0;
            for (const auto & [time, value] : non_null<T>(run, column.source)) {
                const auto x = static_cast<double>(value);
                part[0] += x;
                part[1] += x * x;
                part[2] += x * (x * x);
                part[3] += x * (x * (x * x));
                ++part_count;
            }
            if (part_count == 0) continue;
            for (std::size_t k = 0; k < sums.size(); ++k)
                sums[k] = count == 0 ? part[k] : part[k] + sums[k];
            count += part_count;
        }
        const auto n = static_cast<double>(count);
        const double m1 = sums[0] / n;
        const double r2 = sums[1] / n;
        const double variance = r2 - m1 * m1;
        switch (column.aggregation) {
        case type::skewness: {
            if (count <= 1) return {std::monostate{}};
            const double r3 = sums[2] / n;
            if (aggregation::variance_lost_in_rounding(variance, r2, n)) return {std::monostate{}};
            const double d = std::pow(variance, 1.5);
            return {as_assigned((r3 + (2 * m1 * m1 * m1 - 3 * m1 * r2)) / d)};
        }
        case type::kurtosis: {
            const double r3 = sums[2] / n;
            const double r4 = sums[3] / n;
            const double w = variance * variance;
            // A NaN variance goes on, and gives NaN.
            if (count <= 1 ||
                (!std::isnan(variance) && aggregation::variance_lost_in_rounding(variance, r2, n)))
                return {-3.0};
            return {as_assigned((r4 + (-3 * m1 * m1 * m1 * m1 + 6 * m1 * m1 * r2 - 4 * m1 * r3)) / w - 3)};
        }
        default:
            break;
        }
        if (count <= 1) return {std::monostate{}};
        const double sample = n * variance / static_cast<double>(count - 1);
        const double population = variance < 0 ? 0.0 : variance;
        switch (column.aggregation) {
        case type::sample_variance:
            return {as_assigned(sample)};
        case type::sample_stddev:
            return {as_assigned(std::sqrt(sample))};
        case type::population_variance:
            return {as_assigned(population)};
        default:
            return {as_assigned(std::sqrt(population))};
        }
    }
}

// --- The spread: the largest less the smallest value.

template <typename T> window_value spread(const window_column & column, std::span<const window_run> runs)
{
    if constexpr (!is_number<T>) {
        refused_by_cluster(column, "only numbers have a spread");
    } else {
        std::optional<T> low, high;
        for (const window_run & run : runs)
            for (const auto & [time, x] : non_null<T>(run, column.source)) {
                if (!low || x < *low) low = x;
                if (!high || *high < x) high = x;
            }
        if (!low) return {std::monostate{}};
        if constexpr (std::is_same_v<T, double>)
            return {as_assigned(*high - *low)};
        else
            return {as_assigned(saturated(static_cast<__int128>(*high) - *low))};
    }
}

// --- Runs that carry their first and last values: the absolute changes
// and the adjacent counts. Two runs join in the order of their first rows
// (the earlier run of one first time), at the seam between the last value of
// the earlier and the first of the later.

template <typename T> struct value_run
{
    std::uint64_t count = 0;
    T first{};
    T last{};
    std::int64_t first_time_ns = 0;
    // The changes, or the sum of the absolute changes.
    __int128 changes = 0;
    double real_changes = 0.0;
};

template <typename T> T absolute_change(const T & a, const T & b)
{
    return a < b ? b - a : a - b;
}

template <typename T> void add_change(value_run<T> & run, const T & from, const T & to, bool counting)
{
    if (counting) {
        if (!identical(from, to)) ++run.changes;
    } else if constexpr (std::is_same_v<T, double>) {
        run.real_changes += absolute_change(from, to);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        run.changes = saturated(run.changes + absolute_change<__int128>(from, to));
    }
}

template <typename T>
value_run<T> fold_values(const window_column & column, std::span<const window_run> runs, bool counting)
{
    value_run<T> total;
    for (const window_run & rows : runs) {
        value_run<T> part;
        for (const auto & [time, x] : non_null<T>(rows, column.source)) {
            if (part.count == 0) {
                part.first = x;
                part.last = x;
                part.first_time_ns = time;
            } else {
                add_change(part, part.last, x, counting);
                // An adjacent count keeps the value a change was counted from.
                if (!counting || !identical(part.last, x)) part.last = x;
            }
            ++part.count;
        }
        if (part.count == 0) continue;
        if (total.count == 0) {
            total = part;
            continue;
        }
        const bool part_first = part.first_time_ns < total.first_time_ns;
        const value_run<T> & earlier = part_first ? part : total;
        const value_run<T> & after = part_first ? total : part;
        value_run<T> joined = earlier;
        joined.count = total.count + part.count;
        joined.last = after.last;
        joined.changes = total.changes + part.changes;
        joined.real_changes = after.real_changes + earlier.real_changes;
        if (!counting) joined.changes = saturated(joined.changes);
        add_change(joined, earlier.last, after.first, counting);
        total = joined;
    }
    return total;
}

template <typename T>
window_value absolute_changes(const window_column & column, std::span<const window_run> runs)
{
    if constexpr (!is_number<T>) {
        refused_by_cluster(column, "only numbers change by an amount");
    } else {
        const auto total = fold_values<T>(column, runs, false);
        if (total.count == 0) return {std::monostate{}};
        if constexpr (std::is_same_v<T, double>)
            return {as_assigned(total.real_changes)};
        else
            return {as_assigned(static_cast<std::int64_t>(total.changes))};
    }
}

// --- Distinct counts and medians count every value (0.0 and -0.0 as one).

template <typename T>
std::map<T, std::uint64_t> frequencies(const window_column & column, std::span<const window_run> runs)
{
    std::map<T, std::uint64_t> counted;
    for (const window_run & run : runs)
        for (const auto & [time, x] : non_null<T>(run, column.source))
            ++counted[x];
    return counted;
}

template <typename T> window_value median(const window_column & column, std::span<const window_run> runs)
{
    if constexpr (!is_number<T>) {
        refused_by_cluster(column, "only numbers have a median");
    } else {
        const auto counted = frequencies<T>(column, runs);
        if (counted.empty()) return {std::monostate{}};
        std::uint64_t total = 0;
        for (const auto & [value, count] : counted)
            total += count;
        const double half = static_cast<double>(total) * 0.5;
        std::uint64_t seen = 0;
        for (auto at = counted.begin(); at != counted.end(); ++at) {
            seen += at->second;
            if (static_cast<double>(seen) < half) continue;
            const auto next = std::next(at);
            if (static_cast<double>(seen) == half && total % 2 == 0 && next != counted.end()) {
                if constexpr (std::is_same_v<T, std::int64_t>)
                    return {as_assigned(
                        static_cast<double>(wrapped(static_cast<__int128>(at->first) + next->first)) * 0.5)};
                else
                    return {as_assigned((at->first + next->first) * 0.5)};
            }
            return {as_assigned(static_cast<double>(at->first))};
        }
        return {std::monostate{}};
    }
}

template <typename T> window_value value_over(const window_column & column, std::span<const window_run> runs)
{
    switch (column.aggregation) {
    case type::none:
        return plain_value<T>(column, runs);
    case type::first:
        return first_or_last<T>(column, runs, false, false);
    case type::first_timestamp:
        return first_or_last<T>(column, runs, false, true);
    case type::last:
        return first_or_last<T>(column, runs, true, false);
    case type::last_timestamp:
        return first_or_last<T>(column, runs, true, true);
    case type::min:
        return extreme<T>(column, runs, extreme_kind::least, false);
    case type::min_timestamp:
        return extreme<T>(column, runs, extreme_kind::least, true);
    case type::max:
        return extreme<T>(column, runs, extreme_kind::greatest, false);
    case type::max_timestamp:
        return extreme<T>(column, runs, extreme_kind::greatest, true);
    case type::abs_min:
        return extreme<T>(column, runs, extreme_kind::least_magnitude, false);
    case type::abs_min_timestamp:
        return extreme<T>(column, runs, extreme_kind::least_magnitude, true);
    case type::abs_max:
        return extreme<T>(column, runs, extreme_kind::greatest_magnitude, false);
    case type::abs_max_timestamp:
        return extreme<T>(column, runs, extreme_kind::greatest_magnitude, true);
    case type::count:
        return count_of(column, runs);
    case type::sum:
    case type::arithmetic_mean:
        return accumulation_value<T>(column, runs, accumulation::sum);
    case type::sum_of_squares:
    case type::quadratic_mean:
        return accumulation_value<T>(column, runs, accumulation::squares);
    case type::product:
        return accumulation_value<T>(column, runs, accumulation::product);
    case type::sum_of_abs:
        return accumulation_value<T>(column, runs, accumulation::magnitudes);
    case type::harmonic_mean:
        return accumulation_value<T>(column, runs, accumulation::reciprocals);
    case type::geometric_mean:
        return geometric_mean<T>(column, runs);
    case type::sample_variance:
    case type::sample_stddev:
    case type::population_variance:
    case type::population_stddev:
    case type::skewness:
    case type::kurtosis:
        return moment_value<T>(column, runs);
    case type::spread:
        return spread<T>(column, runs);
    case type::sum_of_abs_changes:
        return absolute_changes<T>(column, runs);
    case type::adjacent_count:
        return {static_cast<std::int64_t>(fold_values<T>(column, runs, true).changes)};
    case type::distinct_count:
        return {static_cast<std::int64_t>(frequencies<T>(column, runs).size())};
    case type::median:
        return median<T>(column, runs);
    case type::approximate_median:
    case type::array_accum:
        not_modelled(column);
    default:
        refused_by_cluster(column, "the aggregation has no window kernel");
    }
}

// The final value goes only into a column of its own kind.
window_value checked(const window_column & column, window_value computed)
{
    using kernel::column_type;
    const column_type result = column.result;
    const bool fits = std::visit(
        [&]<typename V>(const V &) {
            if constexpr (std::is_same_v<V, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<V, double>)
                return result == column_type::double_;
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return result == column_type::int64 || result == column_type::symbol;
            else if constexpr (std::is_same_v<V, yvo::timespec>)
                return result == column_type::timestamp;
            else
                return result == column_type::blob || result == column_type::string;
        },
        computed.value);
    if (!fits) refused_by_cluster(column, "the result column's type cannot hold the value");
    return computed;
}

} // namespace window_values

window_value column_value(const window_column & column, std::span<const window_run> runs)
{
    using namespace window_values;
    switch (column.kind) {
    case value_kind::doubles:
        return checked(column, value_over<double>(column, runs));
    case value_kind::integers:
        return checked(column, value_over<std::int64_t>(column, runs));
    case value_kind::timestamps:
        return checked(column, value_over<yvo::timespec>(column, runs));
    default:
        return checked(column, value_over<std::string>(column, runs));
    }
}

} // namespace yvo::test_node
