#include "records/aggregation/final_result.hpp"
#include "records/aggregation/moments.hpp"

#include <boost/system/errc.hpp>

#include <absl/numeric/int128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace yvo::aggregation {
namespace {

using boost::system::error_code;
using type = aggregation_type;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

error_code not_supported() noexcept
{
    return boost::system::errc::make_error_code(boost::system::errc::operation_not_supported);
}

error_code out_of_domain() noexcept
{
    return boost::system::errc::make_error_code(boost::system::errc::argument_out_of_domain);
}

double as_double(std::uint64_t n) noexcept
{
    return static_cast<double>(n);
}

// A double's integer part, saturated to the int64 range; NaN is the int64
// NULL.
std::int64_t integer_part(double v) noexcept
{
    constexpr double two_63 = 9223372036854775808.0;
    if (std::isnan(v)) return int64_min;
    if (v >= two_63) return int64_max;
    if (v < -two_63) return int64_min + 1;
    return static_cast<std::int64_t>(v);
}

// An empty bucket finishes as a null value, except for the counts (count,
// distinct_count and adjacent_count): over no value they count 0.
error_code finish_empty(final_result & out) noexcept
{
    if (out.type == type::count || out.type == type::distinct_count || out.type == type::adjacent_count) {
        out.count = 0;
        out.timestamp = yvo::timespec::null();
        out.value = count_result_t{0};
    }
    return {};
}

void set_point_value(final_result & out, const shared_buffer & v)
{
    out.value = v;
}
void set_point_value(final_result & out, double v)
{
    out.value = v;
}
void set_point_value(final_result & out, std::int64_t v)
{
    out.value = int_result_t{v, static_cast<double>(v)};
}
void set_point_value(final_result & out, const yvo::timespec & v)
{
    out.value = v;
}
void set_point_value(final_result & out, const string_result & v)
{
    out.value = v;
}
void set_point_value(final_result & out, const symbol_result & v)
{
    out.value = v;
}

error_code transform_extremum(const partial_result & r, final_result & out, bool timestamp_value)
{
    return std::visit(
        [&](const auto & alternative) -> error_code {
            using alternative_type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, empty_result>)
                return finish_empty(out);
            else if constexpr (is_data_point<alternative_type>::value) {
                out.count = alternative.count;
                out.timestamp = alternative.timestamp;
                if (timestamp_value)
                    out.value = alternative.timestamp;
                else
                    set_point_value(out, alternative.value);
                return {};
            } else
                return out_of_domain();
        },
        r.as_variant());
}

// The handlers of the accumulations take the double and the int64 forms.
template <typename OnDouble, typename OnInt>
error_code transform_accumulation(const partial_result & r, final_result & out, OnDouble on_double,
                                  OnInt on_int)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    if (const auto * d = std::get_if<accumulation_result<double>>(&r.as_variant())) {
        on_double(*d);
        return {};
    }
    if (const auto * i = std::get_if<accumulation_result<std::int64_t>>(&r.as_variant())) {
        on_int(*i);
        return {};
    }
    return out_of_domain();
}

error_code transform_arithmetic_mean(const partial_result & r, final_result & out)
{
    return transform_accumulation(
        r, out,
        [&](const accumulation_result<double> & a) {
            out.count = a.count;
            out.timestamp = yvo::timespec::null();
            if (a.count != 0) out.value = a.value / as_double(a.count);
        },
        [&](const accumulation_result<std::int64_t> & a) {
            out.count = a.count;
            out.timestamp = yvo::timespec::null();
            if (a.count == 0) return;
            // The wrapped int64 sum over the count, truncated toward zero:
            // the nodes send 64-bit sums, so that a mean of the exact sum
            // would depend on which values met on one node first. In 128
            // bits a count above INT64_MAX never turns into a negative
            // divisor; the quotient of an int64 by a count of 1 or more fits.
            const __int128 quotient = static_cast<__int128>(a.int_value) / static_cast<__int128>(a.count);
            out.value = int_result_t{static_cast<std::int64_t>(quotient), a.value / as_double(a.count)};
        });
}

error_code transform_harmonic_mean(const partial_result & r, final_result & out)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    const auto * a = std::get_if<accumulation_result<double>>(&r.as_variant());
    if (!a) return out_of_domain();
    out.count = a->count;
    if (a->count != 0 && a->value != 0.0) out.value = as_double(a->count) / a->value;
    return {};
}

error_code transform_geometric_mean(const partial_result & r, final_result & out)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    const auto * p = std::get_if<product_result>(&r.as_variant());
    if (!p) return out_of_domain();
    out.count = p->count;
    if (p->count == 0) return {};
    // (m x 2^e)^(1/n) as two roots: the exponent is multiplied by 1/n, not
    // divided by n, so whole powers of two can come out an ulp off.
    const double inverse = 1.0 / as_double(p->count);
    out.value = std::pow(p->mantissa, inverse) * std::pow(2.0, inverse * static_cast<double>(p->exponent));
    return {};
}

error_code transform_quadratic_mean(const partial_result & r, final_result & out)
{
    return transform_accumulation(
        r, out,
        [&](const accumulation_result<double> & a) {
            out.count = a.count;
            out.timestamp = yvo::timespec::null();
            if (a.count != 0) out.value = std::sqrt(a.value / as_double(a.count));
        },
        [&](const accumulation_result<std::int64_t> & a) {
            out.count = a.count;
            out.timestamp = yvo::timespec::null();
            if (a.count == 0) return;
            // Both forms from the double sum of squares, which holds the true
            // squares: the specified integer root of the saturated int64 sum
            // over the count stops at 3 037 000 499 (the root of INT64_MAX).
            const double root = std::sqrt(a.value / as_double(a.count));
            out.value = int_result_t{integer_part(root), root};
        });
}

error_code transform_sum(const partial_result & r, final_result & out)
{
    return transform_accumulation(
        r, out,
        [&](const accumulation_result<double> & a) {
            out.count = a.count;
            out.timestamp = yvo::timespec::null();
            out.value = a.count != 0 ? a.value : nan;
        },
        [&](const accumulation_result<std::int64_t> & a) {
            out.count = a.count;
            out.timestamp = yvo::timespec::null();
            out.value = a.count != 0 ? int_result_t{a.int_value, a.value} : int_result_t{int64_min, nan};
        });
}

// A spread cannot be negative: the int64 difference saturates rather than
// wrapping into a negative number.
error_code transform_spread(const partial_result & r, final_result & out)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    if (const auto * d = std::get_if<minmax_result<yvo::data_point<double>>>(&r.as_variant())) {
        out.count = d->count;
        if (d->count != 0) out.value = d->max.value - d->min.value;
        return {};
    }
    if (const auto * i = std::get_if<minmax_result<yvo::data_point<std::int64_t>>>(&r.as_variant())) {
        out.count = i->count;
        if (i->count != 0) {
            const auto difference = absl::int128{i->max.value} - absl::int128{i->min.value};
            const std::int64_t spread = difference > int64_max   ? int64_max
                                        : difference < int64_min ? int64_min
                                                                 : static_cast<std::int64_t>(difference);
            out.value = int_result_t{spread, static_cast<double>(spread)};
        }
        return {};
    }
    return out_of_domain();
}

// The moments family (moments.hpp) finishes the statistic; here the state
// is taken from the result and the count copied.
template <std::size_t Powers, typename Finish>
error_code transform_moments(const partial_result & r, final_result & out, Finish finish)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    const auto * m = std::get_if<moments<Powers>>(&r.as_variant());
    if (!m) return out_of_domain();
    out.count = m->count;
    finish(*m);
    return {};
}

error_code transform_variance(const partial_result & r, type t, final_result & out)
{
    return transform_moments<2>(r, out, [&](const moments<2> & m) {
        if (const auto value = finish_variance(m, t)) out.value = *value;
    });
}

error_code transform_skewness(const partial_result & r, final_result & out)
{
    return transform_moments<3>(r, out, [&](const moments<3> & m) { out.value = finish_skewness(m); });
}

error_code transform_kurtosis(const partial_result & r, final_result & out)
{
    return transform_moments<4>(r, out, [&](const moments<4> & m) { out.value = finish_kurtosis(m); });
}

error_code transform_distinct_count(const partial_result & r, final_result & out)
{
    return std::visit(
        [&](const auto & alternative) -> error_code {
            using alternative_type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, empty_result>)
                return finish_empty(out);
            else if constexpr (requires { alternative.counts; }) {
                out.count = alternative.count();
                out.timestamp = yvo::timespec::null();
                out.value = count_result_t{static_cast<std::uint64_t>(alternative.counts.size())};
                return {};
            } else
                return out_of_domain();
        },
        r.as_variant());
}

error_code transform_adjacent_count(const partial_result & r, final_result & out)
{
    return std::visit(
        [&](const auto & alternative) -> error_code {
            using alternative_type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, empty_result>)
                return finish_empty(out);
            else if constexpr (requires { alternative.adjacent_count; }) {
                out.count = alternative.adjacent_count;
                out.timestamp = yvo::timespec::null();
                out.value = count_result_t{alternative.adjacent_count};
                return {};
            } else
                return out_of_domain();
        },
        r.as_variant());
}

error_code transform_sum_of_abs_changes(const partial_result & r, final_result & out)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    if (const auto * d = std::get_if<sum_of_abs_changes_result<double>>(&r.as_variant())) {
        out.count = d->count;
        out.timestamp = yvo::timespec::null();
        if (d->count != 0) out.value = d->sum;
        return {};
    }
    if (const auto * i = std::get_if<sum_of_abs_changes_result<std::int64_t>>(&r.as_variant())) {
        out.count = i->count;
        out.timestamp = yvo::timespec::null();
        if (i->count != 0) out.value = int_result_t{i->sum, static_cast<double>(i->sum)};
        return {};
    }
    return out_of_domain();
}

template <typename Record> Record view_of(const shared_buffer & bytes) noexcept
{
    if (!bytes || bytes->data() == nullptr) return Record{nullptr, 0};
    if constexpr (std::is_same_v<Record, yvo_string_t>)
        return Record{reinterpret_cast<const char *>(bytes->data()), bytes->size()};
    else
        return Record{bytes->data(), bytes->size()};
}

yvo_timespec_t record_of(const yvo::timespec & t) noexcept
{
    return {t.tv_sec, t.tv_nsec};
}
yvo_blob_t record_of(const shared_buffer & bytes) noexcept
{
    return view_of<yvo_blob_t>(bytes);
}
yvo_string_t record_of(const string_result & text) noexcept
{
    return view_of<yvo_string_t>(text.value);
}

// The flat records of an array's elements, kept in the array's converted
// slot (a new vector each time) and shared by the final value.
template <typename Record, typename T> void convert_array(const data_array<T> & array, final_result & out)
{
    out.timestamp = array.timestamp;
    if (!array.values) {
        out.value = array_result<Record>{};
        return;
    }
    auto converted = std::make_shared<std::vector<Record>>();
    converted->reserve(array.values->size());
    for (const auto & element : *array.values)
        converted->push_back(record_of(element));
    array.converted = converted;
    out.value = array_result<Record>{std::move(converted)};
}

error_code transform_array_accum(const partial_result & r, final_result & out)
{
    return std::visit(
        [&](const auto & alternative) -> error_code {
            using alternative_type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, empty_result>) {
                return finish_empty(out);
            } else if constexpr (std::is_same_v<alternative_type, data_array<double>> ||
                                 std::is_same_v<alternative_type, data_array<std::int64_t>>) {
                out.timestamp = alternative.timestamp;
                out.value =
                    array_result<typename alternative_type::values_type::value_type>{alternative.values};
                return {};
            } else if constexpr (std::is_same_v<alternative_type, data_array<yvo::timespec>>) {
                convert_array<yvo_timespec_t>(alternative, out);
                return {};
            } else if constexpr (std::is_same_v<alternative_type, data_array<shared_buffer>>) {
                convert_array<yvo_blob_t>(alternative, out);
                return {};
            } else if constexpr (std::is_same_v<alternative_type, data_array<string_result>>) {
                convert_array<yvo_string_t>(alternative, out);
                return {};
            } else if constexpr (std::is_same_v<alternative_type, data_array<yvo::slice>>) {
                out.timestamp = alternative.timestamp;
                return {};
            } else {
                return out_of_domain();
            }
        },
        r.as_variant());
}

error_code transform_median(const partial_result & r, final_result & out)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    if (const auto * d = std::get_if<frequency_map<double>>(&r.as_variant())) {
        out.count = d->count();
        out.timestamp = yvo::timespec::null();
        out.value = d->quantile(0.5);
        return {};
    }
    if (const auto * i = std::get_if<frequency_map<std::int64_t>>(&r.as_variant())) {
        out.count = i->count();
        out.timestamp = yvo::timespec::null();
        out.value = i->quantile(0.5);
        return {};
    }
    return out_of_domain();
}

// The key where the running count of the sorted nodes reaches half the total.
template <typename T> absl::int128 median_key(const qdigest<T> & digest)
{
    const auto frames = digest.get_sorted_nodes();
    const auto target = static_cast<std::uint64_t>(std::ceil(static_cast<double>(digest.total) * 0.5));
    std::uint64_t running = 0;
    for (const auto & frame : frames) {
        running += frame.count;
        if (running >= target) return frame.lower;
    }
    return digest.to_key(digest.max);
}

// An empty digest has no median: the value stays null.
error_code transform_approximate_median(const partial_result & r, final_result & out)
{
    if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
    if (const auto * i = std::get_if<qdigest<std::int64_t>>(&r.as_variant())) {
        out.count = i->total;
        out.timestamp = yvo::timespec::null();
        if (i->total == 0) return {};
        const auto key = median_key(*i);
        const std::int64_t value = key > int64_max   ? int64_max
                                   : key < int64_min ? int64_min
                                                     : static_cast<std::int64_t>(key);
        out.value = int_result_t{value, static_cast<double>(value)};
        return {};
    }
    if (const auto * d = std::get_if<qdigest<double>>(&r.as_variant())) {
        out.count = d->total;
        out.timestamp = yvo::timespec::null();
        if (d->total == 0) return {};
        const auto key = median_key(*d);
        out.value = static_cast<double>(key) * qdigest<double>::key_resolution + d->min;
        return {};
    }
    return out_of_domain();
}

} // namespace

error_code final_transform(const partial_result & r, aggregation_type t, final_result & out)
{
    if (static_cast<unsigned>(t) > 51 || !validate_result(r, t)) return not_supported();
    switch (t) {
    case type::first:
    case type::last:
    case type::min:
    case type::max:
    case type::abs_min:
    case type::abs_max:
    case type::none:
        return transform_extremum(r, out, false);
    case type::first_timestamp:
    case type::last_timestamp:
    case type::min_timestamp:
    case type::max_timestamp:
    case type::abs_min_timestamp:
    case type::abs_max_timestamp:
        return transform_extremum(r, out, true);
    case type::arithmetic_mean:
        return transform_arithmetic_mean(r, out);
    case type::harmonic_mean:
        return transform_harmonic_mean(r, out);
    case type::geometric_mean:
        return transform_geometric_mean(r, out);
    case type::quadratic_mean:
        return transform_quadratic_mean(r, out);
    case type::count:
        if (std::holds_alternative<empty_result>(r)) return finish_empty(out);
        if (const auto * c = std::get_if<count_result>(&r.as_variant())) {
            out.count = c->count;
            out.timestamp = yvo::timespec::null();
            out.value = count_result_t{c->count};
            return {};
        }
        return out_of_domain();
    case type::sum:
    case type::sum_of_squares:
    case type::product:
    case type::sum_of_abs:
        return transform_sum(r, out);
    case type::spread:
        return transform_spread(r, out);
    case type::sample_variance:
    case type::sample_stddev:
    case type::population_variance:
    case type::population_stddev:
        return transform_variance(r, t, out);
    case type::skewness:
        return transform_skewness(r, out);
    case type::kurtosis:
        return transform_kurtosis(r, out);
    case type::distinct_count:
        return transform_distinct_count(r, out);
    case type::adjacent_count:
        return transform_adjacent_count(r, out);
    case type::covariance:
    case type::correlation:
    case type::slope:
        if (!std::holds_alternative<empty_result>(r)) return not_supported();
        out.count = 0;
        out.timestamp = yvo::timespec::null();
        out.value = nan;
        return {};
    case type::sum_of_abs_changes:
        return transform_sum_of_abs_changes(r, out);
    case type::array_accum:
        return transform_array_accum(r, out);
    case type::median:
        return transform_median(r, out);
    case type::approximate_median:
        return transform_approximate_median(r, out);
    default:
        return not_supported();
    }
}

} // namespace yvo::aggregation
