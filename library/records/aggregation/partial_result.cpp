#include "records/aggregation/partial_result.hpp"

#include <algorithm>
#include <cstring>

namespace yvo {

int compare_buffers(const buffer * a, const buffer * b) noexcept
{
    const std::size_t a_size = a ? a->size() : 0;
    const std::size_t b_size = b ? b->size() : 0;
    if (a_size == 0) return b_size == 0 ? 0 : -1;
    const std::size_t common = std::min(a_size, b_size);
    if (common != 0) {
        const int order = std::memcmp(a->data(), b->data(), common);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    if (a_size == b_size) return 0;
    return a_size < b_size ? -1 : 1;
}

} // namespace yvo

namespace yvo::aggregation {
namespace {

bool same_contents(const shared_buffer & a, const shared_buffer & b) noexcept
{
    if (!a || !b) return !a && !b;
    return a->view() == b->view();
}

bool same_text(const shared_buffer & a, const shared_buffer & b) noexcept
{
    if (!a || !b) return !a && !b;
    return compare_buffers(a.get(), b.get()) == 0;
}

bool values_equal(const shared_buffer & a, const shared_buffer & b) noexcept
{
    return same_contents(a, b);
}
bool values_equal(double a, double b) noexcept
{
    return a == b;
}
bool values_equal(std::int64_t a, std::int64_t b) noexcept
{
    return a == b;
}
bool values_equal(const yvo::timespec & a, const yvo::timespec & b) noexcept
{
    return a == b;
}
bool values_equal(const string_result & a, const string_result & b) noexcept
{
    return same_text(a.value, b.value);
}
bool values_equal(const symbol_result & a, const symbol_result & b) noexcept
{
    return same_text(a.value, b.value);
}

template <typename T> bool equal(const data_point<T> & a, const data_point<T> & b) noexcept
{
    return a.timestamp == b.timestamp && values_equal(a.value, b.value) && a.count == b.count;
}

bool equal(const empty_result &, const empty_result &) noexcept
{
    return true;
}
bool equal(const invalid_result &, const invalid_result &) noexcept
{
    return true;
}
bool equal(const count_result & a, const count_result & b) noexcept
{
    return a.count == b.count;
}

template <typename T> bool equal(const accumulation_result<T> & a, const accumulation_result<T> & b) noexcept
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return a.count == b.count && a.value == b.value && a.int_value == b.int_value;
    else
        // Accumulated buffers are the same buffer, not equal bytes.
        return a.count == b.count && a.value == b.value;
}

bool equal(const symbol_accumulation_result & a, const symbol_accumulation_result & b) noexcept
{
    return a.count == b.count && a.value == b.value;
}

template <typename T>
bool equal(const adjacent_count_result<T> & a, const adjacent_count_result<T> & b) noexcept
{
    return a.count == b.count && a.first == b.first && a.last == b.last &&
           a.first_timestamp == b.first_timestamp && a.adjacent_count == b.adjacent_count;
}

template <typename T>
bool equal(const sum_of_abs_changes_result<T> & a, const sum_of_abs_changes_result<T> & b) noexcept
{
    return a.count == b.count && a.first == b.first && a.last == b.last &&
           a.first_timestamp == b.first_timestamp && a.sum == b.sum;
}

bool equal(const product_result & a, const product_result & b) noexcept
{
    return a.count == b.count && a.mantissa == b.mantissa && a.exponent == b.exponent;
}

template <typename Point> bool equal(const minmax_result<Point> & a, const minmax_result<Point> & b) noexcept
{
    return a.count == b.count && equal(a.min, b.min) && equal(a.max, b.max);
}

template <std::size_t N> bool equal(const moments<N> & a, const moments<N> & b) noexcept
{
    return a.count == b.count && a.sums == b.sums && a.shift == b.shift;
}

template <typename T> bool equal(const frequency_map<T> & a, const frequency_map<T> & b)
{
    return a == b;
}

template <typename T> bool equal(const data_array<T> & a, const data_array<T> & b) noexcept
{
    return a.timestamp == b.timestamp && a.values == b.values;
}

template <typename T> bool equal(const qdigest<T> & a, const qdigest<T> & b)
{
    return a == b;
}
bool equal(const tdigest & a, const tdigest & b)
{
    return a == b;
}

template <typename T> struct is_data_array : std::false_type
{
};
template <typename T> struct is_data_array<data_array<T>> : std::true_type
{
};

using type = aggregation_type;

bool is_extremum_type(type t) noexcept
{
    switch (t) {
    case type::none:
    case type::first:
    case type::last:
    case type::min:
    case type::max:
    case type::abs_min:
    case type::abs_max:
    case type::first_timestamp:
    case type::last_timestamp:
    case type::min_timestamp:
    case type::max_timestamp:
    case type::abs_min_timestamp:
    case type::abs_max_timestamp:
        return true;
    default:
        return false;
    }
}

} // namespace

bool operator==(const partial_result & a, const partial_result & b)
{
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto & left) {
            using alternative = std::remove_cvref_t<decltype(left)>;
            return equal(left, std::get<alternative>(b.as_variant()));
        },
        a.as_variant());
}

bool is_result_data_point(const partial_result & result) noexcept
{
    return result.index() >= 3 && result.index() <= 8;
}

bool data_points_identical(const partial_result & a, const partial_result & b) noexcept
{
    if (a.index() != b.index() || !is_result_data_point(a)) return false;
    return std::visit(
        [&b](const auto & left) -> bool {
            using alternative = std::remove_cvref_t<decltype(left)>;
            if constexpr (is_data_point<alternative>::value)
                return values_equal(left.value, std::get<alternative>(b.as_variant()).value);
            else
                return false;
        },
        a.as_variant());
}

bool validate_result(const partial_result & result, aggregation_type t) noexcept
{
    switch (result.index()) {
    case 0:
    case 1:
    case 2:
    case 9:
    case 12:
    case 13:
    case 14:
        return true;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return is_extremum_type(t);
    case 10:
        return t == type::arithmetic_mean || t == type::harmonic_mean || t == type::quadratic_mean ||
               t == type::sum || t == type::sum_of_squares || t == type::product || t == type::sum_of_abs;
    case 11:
        return t == type::arithmetic_mean || t == type::quadratic_mean || t == type::sum ||
               t == type::sum_of_squares || t == type::product || t == type::sum_of_abs;
    case 15:
    case 16:
    case 17:
    case 18:
        return t == type::adjacent_count;
    case 19:
    case 20:
        return t == type::sum_of_abs_changes;
    case 21:
        return t == type::geometric_mean;
    case 22:
    case 23:
        return t == type::spread;
    case 24:
        return t == type::sample_variance || t == type::sample_stddev || t == type::population_variance ||
               t == type::population_stddev;
    case 25:
        return t == type::skewness;
    case 26:
        return t == type::kurtosis;
    case 27:
    case 28:
    case 29:
    case 30:
        return t == type::distinct_count || t == type::median || t == type::histogram;
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
        return t == type::array_accum;
    case 37:
    case 38:
        return t == type::approximate_median || t == type::qdigest;
    case 39:
        return t == type::tdigest;
    default:
        return false;
    }
}

std::uint64_t get_count(const partial_result & result) noexcept
{
    return std::visit(
        [](const auto & alternative) -> std::uint64_t {
            using alternative_type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, empty_result> ||
                          std::is_same_v<alternative_type, invalid_result>)
                return 0;
            else if constexpr (std::is_same_v<alternative_type, tdigest>)
                return alternative.total();
            else if constexpr (is_data_array<alternative_type>::value)
                return alternative.values ? alternative.values->size() : 0;
            else if constexpr (std::is_same_v<alternative_type, qdigest<std::int64_t>> ||
                               std::is_same_v<alternative_type, qdigest<double>>)
                return alternative.total;
            else if constexpr (requires { alternative.counts; })
                return alternative.count();
            else
                return alternative.count;
        },
        result.as_variant());
}

yvo::timespec get_timestamp(const partial_result & result) noexcept
{
    return std::visit(
        [](const auto & alternative) -> yvo::timespec {
            using alternative_type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (is_data_point<alternative_type>::value || is_data_array<alternative_type>::value)
                return alternative.timestamp;
            else
                return yvo::timespec::null();
        },
        result.as_variant());
}

} // namespace yvo::aggregation
