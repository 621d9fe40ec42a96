// Random sequences of insertions into row, time, month and infinite windows,
// every aggregator the window objects run, and after every insertion each
// stored bucket held against a recomputation from all rows accepted so far.
//
// YVO_WINDOW_SEQUENCES sets how many sequences run (a few hundred by
// default), YVO_WINDOW_SEED the seed of the first one; a failure names the
// seed of its sequence, which then replays alone with YVO_WINDOW_SEQUENCES=1.

#include "window_fixture.hpp"

#include "records/aggregation/null_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace yvo::kernel::test {
namespace YVO_FILE_ID {

// ---------------------------------------------------------------------------
// The reference: windows computed anew from the accepted rows.

using ns = __int128;
constexpr ns ns_per_second = 1'000'000'000;
constexpr ns smallest_time = std::numeric_limits<std::int64_t>::min();
constexpr ns largest_time = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int_null = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

ns floor_div(ns a, ns b)
{
    const ns q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

yvo::timespec timespec_of(ns t)
{
    const ns seconds = floor_div(t, ns_per_second);
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(t - seconds * ns_per_second)};
}

ns ns_of(const yvo::timespec & t)
{
    return static_cast<ns>(t.tv_sec) * ns_per_second + t.tv_nsec;
}

// The source table: a value column of each kind and two partition keys.
enum source_column : ts_column_index
{
    key_int = 1,
    real = 2,
    integer = 3,
    stamp = 4,
    text = 5,
    key_text = 6,
};

struct source_row
{
    ns time = 0;
    std::uint64_t arrival = 0;
    int insertion = 0;
    std::int64_t key = 0;
    std::string key_string;
    double real = 0;
    std::int64_t integer = 0;
    yvo::timespec stamp{};
    std::string text;
};

// A value; NULL is NaN, the smallest int64, the null timestamp, the empty text.
using cell = std::variant<double, std::int64_t, yvo::timespec, std::string>;

cell value_of(const source_row & r, ts_column_index column)
{
    switch (column) {
    case real:
        return r.real;
    case integer:
        return r.integer;
    case stamp:
        return r.stamp;
    default:
        return r.text;
    }
}

bool is_null(const cell & c)
{
    if (const auto * d = std::get_if<double>(&c)) return std::isnan(*d);
    if (const auto * i = std::get_if<std::int64_t>(&c)) return *i == int_null;
    if (const auto * t = std::get_if<yvo::timespec>(&c)) return t->is_null();
    return std::get<std::string>(c).empty();
}

bool same_cell(const cell & a, const cell & b)
{
    if (a.index() != b.index()) return false;
    if (const auto * x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return *x == y || (std::isnan(*x) && std::isnan(y));
    }
    return a == b;
}

long double number(const cell & c)
{
    if (const auto * d = std::get_if<double>(&c)) return *d;
    if (const auto * i = std::get_if<std::int64_t>(&c)) return static_cast<long double>(*i);
    return static_cast<long double>(ns_of(std::get<yvo::timespec>(c)));
}

std::string text_of(const cell & c)
{
    std::ostringstream out;
    out.precision(17);
    if (const auto * d = std::get_if<double>(&c))
        out << *d;
    else if (const auto * i = std::get_if<std::int64_t>(&c))
        out << *i;
    else if (const auto * t = std::get_if<yvo::timespec>(&c))
        out << t->tv_sec << "s" << t->tv_nsec;
    else
        out << '"' << std::get<std::string>(c) << '"';
    return out.str();
}

// What a result cell may hold: one value, one of several, a value within a
// tolerance, a value in a range, or anything.
struct expectation
{
    enum class rule
    {
        exact,
        near,
        within,
        any,
    };
    rule how = rule::exact;
    std::vector<cell> values;
    long double tolerance = 0;
    long double low = 0;
    long double high = 0;

    bool admits(const cell & got) const
    {
        switch (how) {
        case rule::any:
            return true;
        case rule::exact:
            return std::any_of(values.begin(), values.end(),
                               [&](const cell & v) { return same_cell(v, got); });
        case rule::near: {
            if (same_cell(values.front(), got)) return true;
            if (got.index() != values.front().index() || is_null(got) || is_null(values.front()))
                return false;
            const long double a = number(got);
            const long double b = number(values.front());
            return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= tolerance;
        }
        default:
            return !is_null(got) && number(got) >= low && number(got) <= high;
        }
    }

    std::string text() const
    {
        switch (how) {
        case rule::any:
            return "anything";
        case rule::within:
            return "within [" + std::to_string(static_cast<double>(low)) + ", " +
                   std::to_string(static_cast<double>(high)) + "]";
        default: {
            std::string out = how == rule::near ? "near " : "";
            for (const auto & v : values)
                out += text_of(v) + " ";
            return out;
        }
        }
    }
};

expectation exactly(cell c)
{
    return {expectation::rule::exact, {std::move(c)}};
}
expectation one_of(std::vector<cell> options)
{
    return {expectation::rule::exact, std::move(options)};
}
expectation near(cell c, long double tolerance)
{
    return {expectation::rule::near, {std::move(c)}, tolerance};
}
expectation within(long double low, long double high)
{
    return {expectation::rule::within, {}, 0, low, high};
}
expectation anything()
{
    return {expectation::rule::any, {}};
}

// One aggregated column: aggregation, source column, result column type.
struct aggregated
{
    aggregation_type type;
    ts_column_index source;
    std::uint8_t result_type;
};

cell null_of(std::uint8_t result_type)
{
    switch (result_type) {
    case 0:
        return nan;
    case 2:
        return int_null;
    case 3:
        return yvo::timespec::null();
    default:
        return std::string{};
    }
}

// A window's rows in time order and, at equal times, arrival order.
using window_rows = std::vector<const source_row *>;

struct present_value
{
    const source_row * row;
    cell value;
};

std::vector<present_value> present_values(const window_rows & rows, ts_column_index source)
{
    std::vector<present_value> out;
    for (const auto * r : rows)
        if (cell v = value_of(*r, source); !is_null(v)) out.push_back({r, std::move(v)});
    return out;
}

// The runs of a window: its values by the insertion that brought them, in
// insertion order (one run when the window is computed in one pass).
std::vector<std::vector<present_value>> runs_of(const std::vector<present_value> & values, bool merged)
{
    std::map<int, std::vector<present_value>> by_insertion;
    for (const auto & v : values)
        by_insertion[merged ? v.row->insertion : 0].push_back(v);
    std::vector<std::vector<present_value>> out;
    for (auto & entry : by_insertion)
        out.push_back(std::move(entry.second));
    return out;
}

std::int64_t saturated(ns v)
{
    return static_cast<std::int64_t>(std::clamp<ns>(v, smallest_time + 1, largest_time));
}

// Changes between adjacent values, counted or summed per run, the runs then
// joined earlier run (by first time) first, each join adding the step from
// the earlier run's last value to the later one's first.
template <typename Total, typename Step>
std::optional<Total> joined_changes(const std::vector<std::vector<present_value>> & runs, Step step)
{
    struct run
    {
        cell first, last;
        ns first_time;
        Total total;
    };
    std::optional<run> joined;
    for (const auto & values : runs) {
        run r{values.front().value, values.back().value, values.front().row->time, Total{}};
        for (std::size_t i = 1; i < values.size(); ++i)
            r.total = step.add(r.total, step(values[i - 1].value, values[i].value));
        if (!joined) {
            joined = r;
            continue;
        }
        const bool swap = r.first_time < joined->first_time;
        const run & earlier = swap ? r : *joined;
        const run & later = swap ? *joined : r;
        joined = run{earlier.first, later.last, earlier.first_time,
                     step.add(step.add(later.total, earlier.total), step(earlier.last, later.first))};
    }
    if (!joined) return std::nullopt;
    return joined->total;
}

struct count_changes
{
    std::uint64_t operator()(const cell & a, const cell & b) const { return same_cell(a, b) ? 0 : 1; }
    std::uint64_t add(std::uint64_t a, std::uint64_t b) const { return a + b; }
};

struct sum_real_changes
{
    long double operator()(const cell & a, const cell & b) const
    {
        return std::fabs(static_cast<long double>(std::get<double>(b)) - std::get<double>(a));
    }
    long double add(long double a, long double b) const { return a + b; }
};

struct sum_integer_changes
{
    std::int64_t operator()(const cell & a, const cell & b) const
    {
        const ns d = static_cast<ns>(std::get<std::int64_t>(b)) - std::get<std::int64_t>(a);
        return saturated(d < 0 ? -d : d);
    }
    std::int64_t add(std::int64_t a, std::int64_t b) const { return saturated(static_cast<ns>(a) + b); }
};

// |value| for the absolute extremes: of a timestamp, its distance from the
// epoch.
long double magnitude(const cell & c)
{
    return std::fabs(number(c));
}

// The value the aggregation gives over a window's rows; `merged` when the
// window gathers its rows over several insertions (time and infinite
// windows), so that runs of changes are joined and plain values keep the
// first run's.
expectation expect(const aggregated & column, const window_rows & rows, bool merged)
{
    using t = aggregation_type;
    const auto values = present_values(rows, column.source);
    const std::size_t n = values.size();
    const cell none = null_of(column.result_type);
    const bool is_real = column.source == real;
    const bool is_integer = column.source == integer;
    std::vector<long double> x;
    if (column.source != text)
        for (const auto & v : values)
            x.push_back(number(v.value));
    const bool has_infinity = std::any_of(x.begin(), x.end(), [](long double v) { return std::isinf(v); });
    long double magnitudes = 0;
    for (const auto v : x)
        magnitudes += std::fabs(v);

    switch (column.type) {
    case t::first:
    case t::last:
        return exactly(n == 0 ? none : (column.type == t::first ? values.front() : values.back()).value);
    case t::first_timestamp:
    case t::last_timestamp:
        if (n == 0) return exactly(yvo::timespec::null());
        return exactly(
            timespec_of((column.type == t::first_timestamp ? values.front() : values.back()).row->time));
    case t::min:
    case t::max:
    case t::abs_min:
    case t::abs_max:
    case t::min_timestamp:
    case t::max_timestamp:
    case t::abs_min_timestamp:
    case t::abs_max_timestamp: {
        if (n == 0) return exactly(column.result_type == 3 ? cell{yvo::timespec::null()} : none);
        const bool absolute = column.type == t::abs_min || column.type == t::abs_max ||
                              column.type == t::abs_min_timestamp || column.type == t::abs_max_timestamp;
        const bool least = column.type == t::min || column.type == t::abs_min ||
                           column.type == t::min_timestamp || column.type == t::abs_min_timestamp;
        const auto key = [&](const cell & c) { return absolute ? magnitude(c) : number(c); };
        long double best = key(values.front().value);
        for (const auto & v : values)
            best = least ? std::min(best, key(v.value)) : std::max(best, key(v.value));
        const bool times = column.type >= t::first_timestamp;
        std::vector<cell> options;
        for (const auto & v : values)
            if (key(v.value) == best) options.push_back(times ? cell{timespec_of(v.row->time)} : v.value);
        return one_of(std::move(options));
    }
    case t::none: {
        if (rows.empty()) return exactly(none);
        if (!merged) return exactly(value_of(*rows.front(), column.source));
        // The first row of the first insertion that reached the window.
        const source_row * first = rows.front();
        for (const auto * r : rows)
            if (r->insertion < first->insertion) first = r;
        return exactly(value_of(*first, column.source));
    }
    case t::count:
        return exactly(static_cast<std::int64_t>(n));
    case t::distinct_count: {
        std::vector<cell> distinct;
        for (const auto & v : values)
            if (std::none_of(distinct.begin(), distinct.end(),
                             [&](const cell & d) { return same_cell(d, v.value); }))
                distinct.push_back(v.value);
        return exactly(static_cast<std::int64_t>(distinct.size()));
    }
    case t::adjacent_count: {
        const auto changes = joined_changes<std::uint64_t>(runs_of(values, merged), count_changes{});
        return exactly(static_cast<std::int64_t>(changes.value_or(0)));
    }
    case t::sum_of_abs_changes: {
        if (n == 0) return exactly(none);
        if (is_integer)
            return exactly(*joined_changes<std::int64_t>(runs_of(values, merged), sum_integer_changes{}));
        if (has_infinity) return anything();
        const long double total = *joined_changes<long double>(runs_of(values, merged), sum_real_changes{});
        return near(static_cast<double>(total), 1e-12L * total + 1e-300L);
    }
    case t::sum:
    case t::arithmetic_mean: {
        const bool mean = column.type == t::arithmetic_mean;
        if (n == 0) return exactly(none);
        if (is_integer) {
            ns total = 0;
            for (const auto & v : values)
                total += std::get<std::int64_t>(v.value);
            // The sum wraps in two's complement, and the mean divides it.
            const auto wrapped = static_cast<std::int64_t>(static_cast<std::uint64_t>(total));
            if (mean)
                return exactly(static_cast<std::int64_t>(static_cast<ns>(wrapped) / static_cast<ns>(n)));
            return exactly(wrapped);
        }
        const bool up = std::any_of(x.begin(), x.end(), [](long double v) { return v == inf; });
        const bool down = std::any_of(x.begin(), x.end(), [](long double v) { return v == -inf; });
        if (up && down) return anything();
        if (up || down) return exactly(up ? inf : -inf);
        long double total = 0;
        for (const auto v : x)
            total += v;
        const long double divisor = mean ? static_cast<long double>(n) : 1.0L;
        return near(static_cast<double>(total / divisor), (1e-12L * magnitudes + 1e-300L) / divisor);
    }
    case t::sum_of_abs: {
        if (n == 0) return exactly(none);
        if (is_integer) {
            ns total = 0;
            for (const auto & v : values)
                total = std::min<ns>(total + (std::get<std::int64_t>(v.value) < 0
                                                  ? -static_cast<ns>(std::get<std::int64_t>(v.value))
                                                  : std::get<std::int64_t>(v.value)),
                                     largest_time);
            return exactly(static_cast<std::int64_t>(total));
        }
        if (has_infinity) return exactly(inf);
        return near(static_cast<double>(magnitudes), 1e-12L * magnitudes + 1e-300L);
    }
    case t::sum_of_squares:
    case t::quadratic_mean: {
        if (n == 0) return exactly(none);
        long double squares = 0;
        for (const auto v : x) {
            const long double d = static_cast<double>(v);
            squares += d * d;
        }
        if (is_integer && column.type == t::sum_of_squares) {
            ns exact = 0;
            for (const auto & v : values) {
                const ns i = std::get<std::int64_t>(v.value);
                exact = std::min(exact + (i * i > largest_time ? largest_time : i * i), largest_time);
            }
            return exactly(static_cast<std::int64_t>(exact));
        }
        if (has_infinity) return exactly(inf);
        if (column.type == t::sum_of_squares)
            return near(static_cast<double>(squares), 1e-12L * squares + 1e-300L);
        const long double root = std::sqrt(squares / static_cast<long double>(n));
        if (is_integer)
            return near(
                static_cast<std::int64_t>(std::min<long double>(std::trunc(root), 9223372036854775807.0L)),
                1.0L + 1e-12L * root);
        return near(static_cast<double>(root), 1e-12L * root + 1e-300L);
    }
    case t::spread: {
        if (n == 0) return exactly(none);
        if (is_integer) {
            const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
            return exactly(saturated(static_cast<ns>(*hi) - static_cast<ns>(*lo)));
        }
        double lo = std::get<double>(values.front().value), hi = lo;
        for (const auto & v : values) {
            lo = std::min(lo, std::get<double>(v.value));
            hi = std::max(hi, std::get<double>(v.value));
        }
        return exactly(hi - lo);
    }
    case t::harmonic_mean: {
        if (n == 0) return exactly(none);
        long double total = 0, size = 0;
        bool up = false, down = false;
        for (const auto v : x) {
            const double r = 1.0 / static_cast<double>(v);
            up = up || r == inf;
            down = down || r == -inf;
            total += r;
            size += std::fabs(static_cast<long double>(r));
        }
        if ((up && down) || (!std::isinf(total) && std::fabs(total) <= 1e-9L * size)) return anything();
        const long double mean = static_cast<long double>(n) / total;
        return near(static_cast<double>(mean), 1e-9L * std::fabs(mean) + 1e-300L);
    }
    case t::geometric_mean: {
        if (n == 0) return exactly(none);
        if (has_infinity) return anything();
        if (std::any_of(x.begin(), x.end(), [](long double v) { return v == 0; })) return exactly(0.0);
        const auto negatives = std::count_if(x.begin(), x.end(), [](long double v) { return v < 0; });
        if (n == 1) return near(static_cast<double>(x.front()), 1e-12L * std::fabs(x.front()));
        if (negatives % 2 == 1) return exactly(nan);
        long double logs = 0;
        for (const auto v : x)
            logs += std::log2(std::fabs(v));
        const long double mean = std::exp2(logs / static_cast<long double>(n));
        return near(static_cast<double>(mean), 1e-9L * mean);
    }
    case t::product: {
        if (n == 0) return exactly(none);
        if (is_integer) {
            // Exact, saturated: magnitudes only grow, but for a factor 0.
            ns p = 1;
            for (const auto & v : values)
                p = std::clamp<ns>(p * std::get<std::int64_t>(v.value), smallest_time + 1, largest_time);
            return exactly(static_cast<std::int64_t>(p));
        }
        long double logs = 0;
        bool zero = false;
        for (const auto v : x) {
            zero = zero || v == 0;
            if (v != 0 && !std::isinf(v)) logs += std::fabs(std::log10(std::fabs(v)));
        }
        // Partial products may overflow or underflow in any order.
        if (logs > 280 || (has_infinity && zero)) return anything();
        long double p = 1;
        for (const auto v : x)
            p *= v;
        return near(static_cast<double>(p), 1e-12L * std::fabs(p) + 1e-300L);
    }
    case t::sample_variance:
    case t::sample_stddev:
    case t::population_variance:
    case t::population_stddev:
    case t::skewness:
    case t::kurtosis: {
        if (n <= 1)
            return exactly(column.type == t::kurtosis ? -3.0 : column.type == t::skewness ? nan : none);
        if (has_infinity) return exactly(nan);
        // Two passes over the values as doubles (int64s are taken as doubles
        // first), the mean taken less the first value.
        const long double origin = static_cast<double>(x.front());
        long double sum = 0;
        for (const auto v : x)
            sum += static_cast<double>(v) - origin;
        const long double mean = sum / static_cast<long double>(n);
        long double m2 = 0, m3 = 0, m4 = 0;
        for (const auto v : x) {
            const long double d = static_cast<double>(v) - origin - mean;
            m2 += d * d;
            m3 += d * d * d;
            m4 += d * d * d * d;
        }
        long double square = 0;
        for (const auto v : x) {
            const long double d = static_cast<double>(v) - origin;
            square += d * d;
        }
        const long double count = static_cast<long double>(n);
        m2 /= count;
        m3 /= count;
        m4 /= count;
        square /= count;
        // Equal values have no skewness and a kurtosis of -3; a variance
        // near the rounding the kernel's sums carry (count x 2^-53 of their
        // mean square) may fall on either side.
        const long double lost = (count + 5) * 0x1p-53L * square;
        const bool equal = m2 == 0;
        const bool near_lost = !equal && m2 <= 16 * lost;
        switch (column.type) {
        case t::skewness: {
            if (equal) return exactly(nan);
            if (near_lost) return anything();
            const long double d = std::pow(m2, 1.5L);
            return near(static_cast<double>(m3 / d), 1e-7L * (1 + std::fabs(m3 / d)));
        }
        case t::kurtosis: {
            if (equal) return exactly(-3.0);
            if (near_lost) return anything();
            const long double w = m2 * m2;
            return near(static_cast<double>(m4 / w - 3), 1e-7L * (1 + std::fabs(m4 / w)));
        }
        default: {
            const bool sample = column.type == t::sample_variance || column.type == t::sample_stddev;
            long double v = sample ? m2 * count / (count - 1) : m2;
            if (column.type == t::sample_stddev || column.type == t::population_stddev) v = std::sqrt(v);
            return near(static_cast<double>(v), 1e-9L * v + 1e-300L);
        }
        }
    }
    case t::median: {
        if (n == 0) return exactly(none);
        std::vector<long double> sorted = x;
        std::sort(sorted.begin(), sorted.end());
        if (n % 2 == 1) return exactly(static_cast<double>(sorted[n / 2]));
        const long double a = sorted[n / 2 - 1], b = sorted[n / 2];
        if (a == b) return exactly(static_cast<double>(a));
        if (is_real) return exactly((static_cast<double>(a) + static_cast<double>(b)) * 0.5);
        return exactly(static_cast<double>(static_cast<ns>(a) + static_cast<ns>(b)) * 0.5);
    }
    case t::approximate_median: {
        // Infinities are counted in no digest node.
        std::vector<long double> counted;
        for (const auto v : x)
            if (std::isfinite(v)) counted.push_back(v);
        if (counted.empty()) return exactly(none);
        std::sort(counted.begin(), counted.end());
        const long double lo = counted.front(), hi = counted.back();
        // A digest over at most 256 keys is never compressed: the integer one
        // gives the value at half the count exactly. Otherwise its answer
        // lies among the values' keys.
        if (is_integer && hi - lo <= 255)
            return exactly(static_cast<std::int64_t>(counted[(counted.size() + 1) / 2 - 1]));
        if (is_integer) return within(lo, hi);
        return within(lo - 0.01L - 1e-6L * std::fabs(lo), hi + 1e-6L * std::fabs(hi));
    }
    default:
        return exactly(none);
    }
}

// The result types of the aggregations each source kind takes.
std::vector<aggregated> supported_aggregations()
{
    using t = aggregation_type;
    std::vector<aggregated> out;
    const auto add = [&](ts_column_index source, std::uint8_t result, std::initializer_list<t> types) {
        for (const auto type : types)
            out.push_back({type, source, result});
    };
    const auto everyone = [&](ts_column_index source, std::uint8_t own) {
        add(source, 2, {t::count, t::distinct_count, t::adjacent_count});
        add(source, 3, {t::first_timestamp, t::last_timestamp});
        add(source, own, {t::first, t::last, t::none});
    };
    everyone(real, 0);
    everyone(integer, 2);
    everyone(stamp, 3);
    everyone(text, 4);
    for (const auto source : {real, integer, stamp}) {
        add(source, source == real ? 0 : source == integer ? 2 : 3, {t::min, t::max, t::abs_min, t::abs_max});
        add(source, 3, {t::min_timestamp, t::max_timestamp, t::abs_min_timestamp, t::abs_max_timestamp});
    }
    add(real, 0,
        {t::arithmetic_mean, t::harmonic_mean, t::geometric_mean, t::quadratic_mean, t::sum,
         t::sum_of_squares, t::spread, t::sample_variance, t::sample_stddev, t::population_variance,
         t::population_stddev, t::product, t::skewness, t::kurtosis, t::sum_of_abs, t::sum_of_abs_changes,
         t::median, t::approximate_median, t::array_accum});
    add(integer, 2,
        {t::arithmetic_mean, t::quadratic_mean, t::sum, t::sum_of_squares, t::spread, t::product,
         t::sum_of_abs, t::sum_of_abs_changes, t::approximate_median, t::array_accum});
    add(integer, 0,
        {t::harmonic_mean, t::geometric_mean, t::sample_variance, t::sample_stddev, t::population_variance,
         t::population_stddev, t::skewness, t::kurtosis, t::median});
    return out;
}

// Aggregations that no window can finish: every insertion with rows fails
// and must leave the object and its table as they were.
std::vector<aggregated> failing_aggregations()
{
    using t = aggregation_type;
    return {{t::tdigest, real, 0}, {t::histogram, integer, 0}, {t::qdigest, real, 0}, {t::sum, text, 0},
            {t::median, stamp, 0}, {t::covariance, real, 0},   {t::sum, real, 2}};
}

// ---------------------------------------------------------------------------
// Windows of the accepted rows.

enum class window_kind
{
    rows,
    time,
    months,
    infinite,
};

struct window_definition
{
    window_kind kind = window_kind::infinite;
    std::uint64_t rows_size = 1, rows_hop = 1;
    ns size = 0, hop = 0; // nanoseconds, time windows
    std::int64_t months = 1;
    bool as_year = false;
    std::int64_t watermark = 0;
    std::vector<ts_column_index> partitions;
};

// The month index (months since 1970-01) of a time, and the time a month
// index starts.
std::int64_t month_of(ns t)
{
    using namespace std::chrono;
    const auto day = static_cast<std::int64_t>(floor_div(t, 86'400 * ns_per_second));
    const year_month_day date{sys_days{days{day}}};
    return (static_cast<int>(date.year()) - 1970) * 12 +
           static_cast<int>(static_cast<unsigned>(date.month())) - 1;
}

ns month_start(std::int64_t month)
{
    using namespace std::chrono;
    const auto year = static_cast<int>(floor_div(month, 12)) + 1970;
    const auto index = static_cast<unsigned>(month - floor_div(month, 12) * 12) + 1;
    const sys_days day{
        year_month_day{std::chrono::year{year}, std::chrono::month{index}, std::chrono::day{1}}};
    return static_cast<ns>(day.time_since_epoch().count()) * 86'400 * ns_per_second;
}

// The starts of the windows that hold a row at t (time and month windows).
std::vector<ns> window_starts(const window_definition & w, ns t)
{
    std::vector<ns> starts;
    if (w.kind == window_kind::months) {
        const std::int64_t k = w.months;
        starts.push_back(month_start(static_cast<std::int64_t>(floor_div(month_of(t), k)) * k));
        return starts;
    }
    // Starts lie where windows end on multiples of the hop.
    const ns shift = w.size - w.hop;
    for (ns s = floor_div(t, w.hop) * w.hop - shift; s <= t; s += w.hop)
        if (t < s + w.size) starts.push_back(s);
    return starts;
}

using partition_id = std::string;

partition_id partition_of(const window_definition & w, const source_row & r)
{
    std::string id;
    for (const auto column : w.partitions)
        id += column == key_int ? "i" + std::to_string(r.key) + "|" : "s" + r.key_string + "|";
    return id;
}

// One stored row as the reference sees it: the window's time and rows.
struct reference_window
{
    ns time;
    window_rows rows;
};

bool earlier(const source_row * a, const source_row * b)
{
    return a->time != b->time ? a->time < b->time : a->arrival < b->arrival;
}

// `latest`: the insertion whose rows the table took in last.
std::vector<reference_window> windows_of(const window_definition & w, const std::vector<aggregated> & columns,
                                         const std::vector<source_row> & accepted, int latest)
{
    std::map<partition_id, window_rows> partitions;
    for (const auto & r : accepted)
        partitions[partition_of(w, r)].push_back(&r);
    std::vector<reference_window> out;
    for (auto & [id, rows] : partitions) {
        std::sort(rows.begin(), rows.end(), earlier);
        switch (w.kind) {
        case window_kind::rows:
            for (std::size_t i = 0; i < rows.size(); i += w.rows_hop)
                out.push_back(
                    {rows[i]->time, window_rows(rows.begin() + static_cast<std::ptrdiff_t>(i),
                                                rows.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(rows.size(), i + w.rows_size)))});
            break;
        case window_kind::time:
        case window_kind::months: {
            std::map<ns, window_rows> windows;
            for (const auto * r : rows)
                for (const auto s : window_starts(w, r->time))
                    windows[s].push_back(r);
            for (auto & [start, in] : windows)
                out.push_back({start, std::move(in)});
            break;
        }
        case window_kind::infinite: {
            // A partition the latest insertion brought rows is shown, NULL
            // where a column has nothing to show (first and last of NULLs
            // alone); another once some column has something to show.
            // array_accum alone gathers nothing.
            const bool brought = std::any_of(rows.begin(), rows.end(),
                                             [&](const source_row * r) { return r->insertion == latest; });
            const bool shown = std::any_of(columns.begin(), columns.end(), [&](const aggregated & c) {
                using t = aggregation_type;
                if (c.type == t::array_accum) return false;
                if (brought) return true;
                if (c.type != t::first && c.type != t::last && c.type != t::first_timestamp &&
                    c.type != t::last_timestamp)
                    return true;
                return std::any_of(rows.begin(), rows.end(),
                                   [&](const source_row * r) { return !is_null(value_of(*r, c.source)); });
            });
            if (shown) out.push_back({0, rows});
            break;
        }
        }
    }
    return out;
}

// Whether an insertion fails as a whole: plain values of windows that
// gather rows over insertions must agree with the first row the window got.
bool plain_values_disagree(const window_definition & w, const std::vector<aggregated> & columns,
                           const std::vector<source_row> & accepted, int insertion)
{
    if (w.kind == window_kind::rows) return false;
    for (const auto & c : columns) {
        if (c.type != aggregation_type::none) continue;
        for (const auto & window : windows_of(w, columns, accepted, insertion)) {
            const source_row * oldest = nullptr;
            const source_row * newest = nullptr;
            for (const auto * r : window.rows) {
                if (r->insertion < insertion && (oldest == nullptr || r->insertion < oldest->insertion))
                    oldest = r;
                if (r->insertion == insertion && newest == nullptr) newest = r;
            }
            if (oldest == nullptr || newest == nullptr) continue;
            const cell a = value_of(*oldest, c.source);
            const cell b = value_of(*newest, c.source);
            // Data points compare their values: a NaN never equals.
            const bool equal = a.index() == 0 ? std::get<double>(a) == std::get<double>(b) : a == b;
            if (!equal) return true;
        }
    }
    return false;
}

// Whether a window that holds a row at t would start before the smallest
// time the kernel represents.
bool starts_too_early(const window_definition & w, ns t)
{
    if (w.kind != window_kind::time && w.kind != window_kind::months) return false;
    const auto starts = window_starts(w, t);
    return !starts.empty() && starts.front() < smallest_time;
}

// ---------------------------------------------------------------------------
// The window object under test and its stored table.

struct stored_row
{
    ns time;
    std::vector<cell> cells;
};

template <typename T> cell stored_cell(const T & v)
{
    if constexpr (std::is_same_v<T, yvo::slice>)
        return std::string(reinterpret_cast<const char *>(v.data()), v.size());
    else
        return v;
}

// The stored table as rows: the columns' points zipped by position.
std::vector<stored_row> stored_rows(const updated_buckets & buckets, const std::vector<aggregated> & columns,
                                    std::string & problem)
{
    std::vector<stored_row> rows;
    std::optional<std::size_t> size;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto & payload = buckets.at(ts_column_index{10 + c}).payload;
        std::visit(
            [&](const auto & p) {
                if (columns[c].type == aggregation_type::array_accum) {
                    if (!p.time_offsets.empty()) problem = "array_accum stored a point";
                    return;
                }
                if (p.values.size() != p.time_offsets.size()) problem = "values and times differ in number";
                if (!size) {
                    size = p.time_offsets.size();
                    rows.resize(*size);
                    for (std::size_t i = 0; i < *size; ++i)
                        rows[i].time = p.time_offsets[i].count();
                } else if (*size != p.time_offsets.size()) {
                    problem = "the columns hold " + std::to_string(*size) + " and " +
                              std::to_string(p.time_offsets.size()) + " points";
                    return;
                }
                for (std::size_t i = 0; i < *size && i < p.values.size(); ++i) {
                    if (rows[i].time != p.time_offsets[i].count()) problem = "the columns' times differ";
                    rows[i].cells.push_back(stored_cell(p.values[i]));
                }
            },
            payload);
    }
    return rows;
}

// Each reference window matched with one stored row of its time whose cells
// it admits, by augmenting paths within each time.
bool tables_agree(const std::vector<stored_row> & stored,
                  const std::vector<reference_window> & expected_windows,
                  const std::vector<std::vector<expectation>> & expected, std::string & problem)
{
    if (stored.size() != expected.size()) {
        problem = "the table holds " + std::to_string(stored.size()) + " rows, the recomputation " +
                  std::to_string(expected.size());
    }
    std::map<ns, std::vector<std::size_t>> stored_at, expected_at;
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored_at[stored[i].time].push_back(i);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected_at[expected_windows[i].time].push_back(i);
    const auto admits = [&](std::size_t e, std::size_t s) {
        for (std::size_t c = 0; c < expected[e].size(); ++c)
            if (!expected[e][c].admits(stored[s].cells[c])) return false;
        return true;
    };
    for (const auto & [time, wanted] : expected_at) {
        const auto & held = stored_at[time];
        std::vector<std::optional<std::size_t>> owner(held.size());
        for (const std::size_t e : wanted) {
            std::vector<bool> seen(held.size());
            const std::function<bool(std::size_t)> place = [&](std::size_t want) {
                for (std::size_t k = 0; k < held.size(); ++k) {
                    if (seen[k] || !admits(want, held[k])) continue;
                    seen[k] = true;
                    if (!owner[k] || place(*owner[k])) {
                        owner[k] = want;
                        return true;
                    }
                }
                return false;
            };
            if (!place(e)) {
                std::string cells;
                for (std::size_t c = 0; c < expected[e].size(); ++c)
                    cells += "[" + expected[e][c].text() + "] ";
                std::string found;
                for (const auto k : held) {
                    found += "\n      stored:";
                    for (const auto & v : stored[k].cells)
                        found += " " + text_of(v);
                }
                problem += "\n    no stored row at " + std::to_string(static_cast<std::int64_t>(time)) +
                           " ns holds " + cells + found;
                return false;
            }
        }
    }
    for (const auto & [time, held] : stored_at)
        if (expected_at[time].size() != held.size()) {
            problem += "\n    " + std::to_string(held.size()) + " stored rows at " +
                       std::to_string(static_cast<std::int64_t>(time)) + " ns, " +
                       std::to_string(expected_at[time].size()) + " expected";
            return false;
        }
    return problem.empty();
}

// ---------------------------------------------------------------------------
// Random sequences.

struct sequence_figures
{
    std::uint64_t sequences = 0;
    std::uint64_t insertions = 0;
    std::uint64_t refused_times = 0;
    std::uint64_t refused_plain_values = 0;
    std::uint64_t refused_sizes = 0;
    std::uint64_t rows_accepted = 0;
    std::uint64_t late_rows = 0;
    std::uint64_t tables_compared = 0;
    std::uint64_t rows_compared = 0;
    std::uint64_t cells_compared = 0;
    std::uint64_t failing_objects = 0;
    std::map<window_kind, std::uint64_t> by_kind;
    std::set<std::pair<int, ts_column_index>> aggregations;
};

class random_sequence
{
  public:
    // `shape` changes the random definition before the sequence runs.
    explicit random_sequence(std::uint64_t seed, std::function<void(window_definition &)> shape = {})
        : random_{seed}, shape_{std::move(shape)}
    {
    }

    // Builds a window definition, its aggregated columns and the insertions,
    // runs them and checks after each. Returns what went wrong, empty when
    // nothing did.
    std::string run(sequence_figures & figures);

  private:
    std::uint64_t pick(std::uint64_t n)
    {
        return std::uniform_int_distribution<std::uint64_t>{0, n - 1}(random_);
    }
    bool chance(double p) { return std::bernoulli_distribution{p}(random_); }
    template <typename T> const T & one(const std::vector<T> & options)
    {
        return options[pick(options.size())];
    }

    window_definition make_definition();
    std::vector<source_row> make_rows(const window_definition & w, int insertion);
    double make_real();
    std::int64_t make_integer();
    yvo::timespec make_stamp();
    std::string make_text();

    std::mt19937_64 random_;
    std::function<void(window_definition &)> shape_;
    int real_style_ = 0;
    int integer_style_ = 0;
    ns regime_ = 0;
    ns clock_ = 0;
    bool clock_set_ = false;
    std::uint64_t arrival_ = 0;
};

window_definition random_sequence::make_definition()
{
    window_definition w;
    const std::uint64_t kind = pick(4);
    w.kind = static_cast<window_kind>(kind);
    w.rows_size = 1 + pick(5);
    w.rows_hop = 1 + pick(5);
    const ns second = ns_per_second;
    const std::vector<std::pair<ns, ns>> time_sizes = {
        {second, second},         {2 * second, second},     {10 * second, 3 * second},
        {4 * second, 2 * second}, {2 * second, 5 * second}, {3 * second / 2, second / 2},
        {5 * second, 5 * second}};
    std::tie(w.size, w.hop) = one(time_sizes);
    w.months = one(std::vector<std::int64_t>{1, 2, 3, 12});
    w.as_year = w.months == 12 && chance(0.5);
    w.watermark = one(std::vector<std::int64_t>{0, 1, 2, 5, 30});
    w.partitions =
        one(std::vector<std::vector<ts_column_index>>{{}, {key_int}, {key_text}, {key_int, key_text}});
    return w;
}

double random_sequence::make_real()
{
    if (chance(0.12)) return nan;
    switch (real_style_) {
    case 0:
        return static_cast<double>(pick(5));
    case 1:
        return one(std::vector<double>{inf, -inf, 0.0, -0.0, 1e15, -1e15, 0.5, 3.0, -2.25, 7.0, 1e-300});
    case 2:
        return 1e9 + std::uniform_real_distribution<double>{-1e-3, 1e-3}(random_);
    default:
        return std::normal_distribution<double>{0.0, 100.0}(random_);
    }
}

std::int64_t random_sequence::make_integer()
{
    if (chance(0.12)) return int_null;
    switch (integer_style_) {
    case 0:
        return static_cast<std::int64_t>(pick(5));
    case 1:
        return one(std::vector<std::int64_t>{int_max, int_null + 1, -1, 0, 1, (std::int64_t{1} << 53) + 1,
                                             4'000'000'000, -4'000'000'000, 5'000'000'000'000'000'000});
    default:
        return static_cast<std::int64_t>(random_()) >> 32;
    }
}

yvo::timespec random_sequence::make_stamp()
{
    if (chance(0.12)) return yvo::timespec::null();
    return timespec_of(regime_ + static_cast<ns>(pick(7)) * ns_per_second / 2 - 2 * ns_per_second);
}

std::string random_sequence::make_text()
{
    return one(std::vector<std::string>{"", "a", "b", "ab", "abc", "b"});
}

std::vector<source_row> random_sequence::make_rows(const window_definition & w, int insertion)
{
    std::vector<source_row> rows;
    const std::uint64_t n = chance(0.1) ? 0 : chance(0.15) ? 17 + pick(40) : 1 + pick(6);
    const ns day = 86'400 * ns_per_second;
    if (!clock_set_) {
        clock_ = regime_;
        clock_set_ = true;
    } else if (chance(0.35)) {
        // Late rows: from before the last insertion's newest row.
        clock_ -= static_cast<ns>(pick(static_cast<std::uint64_t>(2 * w.watermark + 4))) * ns_per_second;
        if (w.kind == window_kind::months) clock_ -= static_cast<ns>(pick(40)) * day;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        ns step = 0;
        switch (pick(5)) {
        case 0:
            break; // the same time
        case 1:
            step = 1;
            break;
        case 2:
            step = static_cast<ns>(pick(1'000'000'000));
            break;
        default:
            step = static_cast<ns>(1 + pick(3)) * ns_per_second;
            break;
        }
        if (w.kind == window_kind::months) step *= 1 + static_cast<ns>(pick(2)) * 9 * 86'400;
        clock_ = std::clamp(clock_ + step, smallest_time, largest_time);
        source_row r;
        r.time = clock_;
        r.arrival = arrival_++;
        r.insertion = insertion;
        r.key = one(std::vector<std::int64_t>{0, 1, 256, -1, int_max});
        r.key_string = one(std::vector<std::string>{"", "x", "xy", "y"});
        r.real = make_real();
        r.integer = make_integer();
        r.stamp = make_stamp();
        r.text = make_text();
        rows.push_back(std::move(r));
    }
    return rows;
}

template <typename T> column<T> & column_at(inserted_columns & columns, ts_column_index index)
{
    return std::get<column<T>>(columns.columns.at(index));
}

// The inserted columns of some rows, with offsets from one base time (0 or a
// whole second near the first row).
inserted_columns columns_of(const std::vector<source_row> & rows, std::int64_t base_ms)
{
    inserted_columns columns;
    columns.columns.emplace(key_int, column<std::int64_t>{});
    columns.columns.emplace(real, column<double>{});
    columns.columns.emplace(integer, column<std::int64_t>{});
    columns.columns.emplace(stamp, column<yvo::timespec>{});
    columns.columns.emplace(text, column<yvo::slice>{});
    columns.columns.emplace(key_text, column<yvo::slice>{});
    for (auto & [index, c] : columns.columns)
        std::visit([&](auto & typed) { typed.base_time = base_ms; }, c);
    const auto offset = [&](ns t) {
        return std::chrono::nanoseconds{static_cast<std::int64_t>(t - static_cast<ns>(base_ms) * 1'000'000)};
    };
    const auto add = [&](auto & c, ns t, auto value) {
        c.timestamps.push_back(offset(t));
        c.values.push_back(value);
    };
    for (const auto & r : rows) {
        add(column_at<std::int64_t>(columns, key_int), r.time, r.key);
        add(column_at<double>(columns, real), r.time, r.real);
        add(column_at<std::int64_t>(columns, integer), r.time, r.integer);
        add(column_at<yvo::timespec>(columns, stamp), r.time, r.stamp);
        for (const auto & [index, value] : {std::pair{text, &r.text}, std::pair{key_text, &r.key_string}}) {
            auto & c = column_at<yvo::slice>(columns, index);
            const yvo::slice bytes{reinterpret_cast<const std::uint8_t *>(value->data()), value->size()};
            add(c, r.time, value->empty() ? yvo::slice{} : c.arena.clone(bytes));
        }
    }
    return columns;
}

std::unique_ptr<window_object> object_for(const window_definition & w,
                                          const std::vector<aggregated> & columns)
{
    window_info info;
    info.columns.emplace(key_int, window_info::column{"k", 2});
    info.columns.emplace(real, window_info::column{"d", 0});
    info.columns.emplace(integer, window_info::column{"i", 2});
    info.columns.emplace(stamp, window_info::column{"t", 3});
    info.columns.emplace(text, window_info::column{"s", 4});
    info.columns.emplace(key_text, window_info::column{"ks", 4});
    info.partition_columns.assign(w.partitions.begin(), w.partitions.end());
    info.watermark = w.watermark;
    for (std::size_t c = 0; c < columns.size(); ++c)
        aggregate(info, ts_column_index{10 + c}, columns[c].type, columns[c].source, columns[c].result_type);
    const auto seconds = [](ns v) {
        const yvo::timespec t = timespec_of(v);
        return time::duration{0, 0, 0, t.tv_sec, t.tv_nsec};
    };
    switch (w.kind) {
    case window_kind::rows:
        info.window_size = w.rows_size;
        info.hop_size = w.rows_hop;
        return std::make_unique<row_window_object>(info);
    case window_kind::time:
        info.window_size = seconds(w.size);
        info.hop_size = seconds(w.hop);
        return std::make_unique<time_window_object>(info);
    case window_kind::months:
        info.window_size = w.as_year ? time::duration{1, 0, 0, 0, 0} : time::duration{0, w.months, 0, 0, 0};
        info.hop_size = info.window_size;
        return std::make_unique<time_window_object>(info);
    default:
        return std::make_unique<infinite_window_object>(info);
    }
}

const char * kind_name(window_kind kind)
{
    switch (kind) {
    case window_kind::rows:
        return "row";
    case window_kind::time:
        return "time";
    case window_kind::months:
        return "month";
    default:
        return "infinite";
    }
}

std::string describe(const window_definition & w, const std::vector<aggregated> & columns)
{
    std::ostringstream out;
    out << kind_name(w.kind) << " window";
    if (w.kind == window_kind::rows) out << " " << w.rows_size << "/" << w.rows_hop;
    if (w.kind == window_kind::time)
        out << " " << static_cast<std::int64_t>(w.size) << "ns/" << static_cast<std::int64_t>(w.hop) << "ns";
    if (w.kind == window_kind::months)
        out << " " << (w.as_year ? std::string{"1 year"} : std::to_string(w.months) + " months");
    out << ", watermark " << w.watermark << " s, " << w.partitions.size() << " partition columns; columns:";
    for (const auto & c : columns)
        out << " " << static_cast<int>(c.type) << "(" << c.source << ")->" << static_cast<int>(c.result_type);
    return out.str();
}

std::string random_sequence::run(sequence_figures & figures)
{
    window_definition w = make_definition();
    if (shape_) shape_(w);
    real_style_ = static_cast<int>(pick(4));
    integer_style_ = static_cast<int>(pick(3));
    const std::vector<ns> regimes = {
        -1'000'000'887 * ns_per_second, -5 * ns_per_second, 1'700'000'000 * ns_per_second,
        smallest_time + static_cast<ns>(pick(3)) * ns_per_second, largest_time - 60 * ns_per_second};
    regime_ = one(regimes);

    auto candidates = supported_aggregations();
    std::shuffle(candidates.begin(), candidates.end(), random_);
    std::vector<aggregated> columns(candidates.begin(),
                                    candidates.begin() + static_cast<std::ptrdiff_t>(3 + pick(8)));
    // Plain values fail a window that gets differing first rows: now and then.
    if (w.kind != window_kind::rows && !chance(0.2))
        std::erase_if(columns, [](const aggregated & c) { return c.type == aggregation_type::none; });
    if (columns.empty()) columns.push_back({aggregation_type::count, real, 2});

    auto object = object_for(w, columns);
    auto table = buckets_for(*object);
    std::optional<std::vector<aggregated>> failing_columns;
    std::unique_ptr<window_object> failing;
    updated_buckets failing_table;
    if (chance(0.3)) {
        failing_columns = std::vector<aggregated>{one(failing_aggregations())};
        failing = object_for(w, *failing_columns);
        failing_table = buckets_for(*failing);
        ++figures.failing_objects;
    }

    ++figures.sequences;
    ++figures.by_kind[w.kind];
    for (const auto & c : columns)
        figures.aggregations.emplace(static_cast<int>(c.type), c.source);
    const std::string what = describe(w, columns);
    std::vector<source_row> accepted;
    int latest = -1;
    std::optional<ns> last_time;
    const int insertions = 2 + static_cast<int>(pick(5));
    for (int insertion = 0; insertion < insertions; ++insertion) {
        auto rows = make_rows(w, insertion);
        ++figures.insertions;
        const std::int64_t base_ms =
            rows.empty() || chance(0.6)
                ? 0
                : static_cast<std::int64_t>(floor_div(rows.front().time, 1'000'000'000)) * 1000;

        // The rows at or after the late limit, and whether the kernel takes them.
        std::vector<source_row> taken;
        for (const auto & r : rows)
            if (!last_time || r.time >= *last_time - w.watermark * ns_per_second) taken.push_back(r);
        figures.late_rows += rows.size() - taken.size();
        const bool early = !taken.empty() && starts_too_early(w, taken.front().time);
        auto next = accepted;
        next.insert(next.end(), taken.begin(), taken.end());
        const bool disagree = !early && !taken.empty() && plain_values_disagree(w, columns, next, insertion);
        // A row window of no rows is refused as CREATE refuses it, whatever
        // the rows.
        const bool no_rows = w.kind == window_kind::rows && w.rows_size == 0;
        const bool refuse = no_rows || early || disagree;

        const std::string step = what + "\n  insertion " + std::to_string(insertion) + " of " +
                                 std::to_string(rows.size()) + " rows (" + std::to_string(taken.size()) +
                                 " taken, base " + std::to_string(base_ms) + " ms)";
        std::string problem;
        const auto before = stored_rows(table, columns, problem);
        const auto outcome = table_insert(*object, columns_of(rows, base_ms), table);
        if (refuse) {
            ++(no_rows ? figures.refused_sizes
               : early ? figures.refused_times
                       : figures.refused_plain_values);
            if (!outcome.error) return step + ": taken, though it should fail";
            std::string unchanged;
            const auto after = stored_rows(table, columns, unchanged);
            if (after.size() != before.size()) return step + ": the failed insertion changed the table";
            for (std::size_t i = 0; i < after.size(); ++i)
                for (std::size_t c = 0; c < after[i].cells.size(); ++c)
                    if (after[i].time != before[i].time || !same_cell(after[i].cells[c], before[i].cells[c]))
                        return step + ": the failed insertion changed the table";
        } else {
            if (outcome.error) return step + ": failed: " + outcome.error.message();
            accepted = std::move(next);
            figures.rows_accepted += taken.size();
            if (!taken.empty()) latest = insertion;
            if (!rows.empty())
                last_time = last_time ? std::max(*last_time, rows.back().time) : rows.back().time;
        }
        const yvo::timespec expected_last = last_time ? timespec_of(*last_time) : yvo::timespec::null();
        if (object->last_time != expected_last)
            return step + ": the late limit's time is " + std::to_string(object->last_time.tv_sec) +
                   " s, not " + std::to_string(expected_last.tv_sec) + " s";

        const auto windows = windows_of(w, columns, accepted, latest);
        std::vector<std::vector<expectation>> expected;
        for (const auto & window : windows) {
            std::vector<expectation> row;
            for (const auto & c : columns)
                if (c.type != aggregation_type::array_accum)
                    row.push_back(expect(c, window.rows, w.kind != window_kind::rows));
            expected.push_back(std::move(row));
        }
        const auto stored = stored_rows(table, columns, problem);
        if (problem.empty()) tables_agree(stored, windows, expected, problem);
        if (!problem.empty()) return step + ": " + problem;
        ++figures.tables_compared;
        figures.rows_compared += stored.size();
        figures.cells_compared +=
            stored.size() * static_cast<std::uint64_t>(
                                std::count_if(columns.begin(), columns.end(), [](const aggregated & c) {
                                    return c.type != aggregation_type::array_accum;
                                }));

        // No window of an always failing column is ever finished: every
        // insertion that makes one fails and changes nothing (rows that fall
        // between the windows of a hop larger than the window make none).
        if (failing) {
            const yvo::timespec held = failing->last_time;
            const auto failed = table_insert(*failing, columns_of(rows, base_ms), failing_table);
            if (failed.error && failing->last_time != held)
                return step + ": a failed insertion moved the late limit of " + describe(w, *failing_columns);
            if (!failing->empty_open_columns() ||
                !std::visit([](const auto & p) { return p.time_offsets.empty(); },
                            failing_table.begin()->second.payload))
                return step + ": the always failing column of " + describe(w, *failing_columns) +
                       " holds a point";
        }
    }
    return {};
}

std::uint64_t environment_number(const char * name, std::uint64_t fallback)
{
    const char * text = std::getenv(name);
    return text == nullptr || *text == '\0' ? fallback : std::strtoull(text, nullptr, 10);
}

// Runs the sequences of YVO_WINDOW_SEQUENCES seeds (`count` by default),
// each definition changed by `shape`, and prints their figures.
void run_sequences(std::uint64_t count,
                   const std::function<void(window_definition &, std::uint64_t seed)> & shape)
{
    count = environment_number("YVO_WINDOW_SEQUENCES", count);
    const std::uint64_t first_seed = environment_number("YVO_WINDOW_SEED", 20'260'611);
    sequence_figures figures;
    std::uint64_t failures = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t seed = first_seed + i;
        std::string problem;
        try {
            std::function<void(window_definition &)> change;
            if (shape) change = [&](window_definition & w) { shape(w, seed); };
            problem = random_sequence{seed, std::move(change)}.run(figures);
        } catch (const std::exception & e) {
            problem = std::string{"threw "} + e.what();
        }
        if (problem.empty()) continue;
        ++failures;
        ADD_FAILURE() << "seed " << seed << ": " << problem;
        if (failures >= 10) break;
    }
    std::ostringstream report;
    report << figures.sequences << " sequences (";
    for (const auto & [kind, n] : figures.by_kind)
        report << n << " " << kind_name(kind) << " ";
    report << "), " << figures.aggregations.size() << " of " << supported_aggregations().size()
           << " aggregations over a source kind, " << figures.insertions << " insertions, "
           << figures.refused_times << " refused for times the kernel cannot hold, "
           << figures.refused_plain_values << " failed for plain values that differ in a window, "
           << figures.refused_sizes << " refused for a row window of no rows, " << figures.rows_accepted
           << " rows taken, " << figures.late_rows << " late rows skipped, " << figures.tables_compared
           << " tables compared (" << figures.rows_compared << " rows, " << figures.cells_compared
           << " cells), " << figures.failing_objects << " always failing objects";
    std::cout << "[ figures  ] " << report.str() << "\n";
}

TEST(window_random, every_stored_bucket_matches_a_recomputation)
{
    run_sequences(300, {});
}

// Row windows that hop two rows or more, smaller than their hop, as large or
// larger, and of no rows at all (refused): the whole hops an insertion drops
// keep the windows after them where a recomputation puts them.
TEST(window_random, row_windows_hopping_two_rows_or_more_match_a_recomputation)
{
    run_sequences(300, [](window_definition & w, std::uint64_t seed) {
        w.kind = window_kind::rows;
        w.rows_hop = 2 + seed % 4;
        w.rows_size = seed / 4 % 7;
    });
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::test
