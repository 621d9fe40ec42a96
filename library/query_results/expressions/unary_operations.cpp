// IS NULL, unary minus, CAST to an epoch count and AT TIME ZONE. A NULL
// timestamp stays NULL through all of them.

#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operators.hpp"
#include "time/timezone_offset.hpp"

#include <yvo/error.h>

#include <date/tz.h>

#include <cmath>

namespace yvo::query {
namespace {

bool null_element(std::int64_t v) noexcept
{
    return is_null_int64(v);
}
bool null_element(double d) noexcept
{
    return std::isnan(d);
}
bool null_element(const timespec & t) noexcept
{
    return t.is_null();
}
template <typename T> bool null_element(const T & text) noexcept
{
    return text_null(text);
}

template <typename T> column_condition_type null_rows(std::span<const T> run)
{
    return column_condition_type::per_rows(
        raw_timeseries_bitmap::from_rows(run.size(), [run](std::size_t i) { return null_element(run[i]); }));
}

template <typename T, typename F> evaluator_value map_run_or_single(const evaluator_value & operand, F f)
{
    if (const auto * single = std::get_if<T>(&operand)) return f(*single);
    const std::span<const T> run = run_of<T>(operand);
    using out = decltype(f(run[0]));
    return apply_column<out>(run.size(), [&](std::size_t i) { return f(run[i]); });
}

timespec negated(const timespec & t) noexcept
{
    if (t.is_null()) return t;
    timespec zero{};
    zero -= t;
    return zero;
}

// Nanoseconds since the epoch in 128 bits, then the unit; NULL outside int64.
std::int64_t epoch_count(const timespec & t, std::int64_t unit) noexcept
{
    if (t.is_null()) return int64_null;
    const __int128 ns = static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    const __int128 count = ns / unit;
    if (count <= static_cast<__int128>(int64_null) || count > static_cast<__int128>(INT64_MAX))
        return int64_null;
    return static_cast<std::int64_t>(count);
}

timespec shifted(const date::time_zone & zone, const timespec & t)
{
    if (t.is_null()) return t;
    return {static_cast<std::int64_t>(static_cast<std::uint64_t>(t.tv_sec) +
                                      static_cast<std::uint64_t>(util::utc_offset_seconds(zone, t.tv_sec))),
            t.tv_nsec};
}

} // namespace

evaluator_value is_null_of(const evaluator_value & operand)
{
    switch (kind_of(operand)) {
    // NULL IS NULL is true: anything else would keep no row of a filter on
    // a missing column.
    case value_kind::null:
        return true;
    case value_kind::int64:
        return is_null_int64(std::get<std::int64_t>(operand));
    case value_kind::float64:
        return std::isnan(std::get<double>(operand));
    case value_kind::timestamp:
        return std::get<timespec>(operand).is_null();
    case value_kind::string:
    case value_kind::string_reference:
        return string_of(operand).empty();
    case value_kind::int64_list:
    case value_kind::int64_column:
        return null_rows(run_of<std::int64_t>(operand));
    case value_kind::double_list:
    case value_kind::double_column:
        return null_rows(run_of<double>(operand));
    case value_kind::timestamp_list:
    case value_kind::timestamp_column:
        return null_rows(run_of<timespec>(operand));
    case value_kind::string_list:
    case value_kind::string_column:
        return null_rows(run_of<std::string>(operand));
    case value_kind::symbol_column:
        return null_rows(std::get<std::span<const slice>>(operand));
    case value_kind::blob_column:
        return null_rows(std::get<std::span<const blob_value>>(operand));
    default:
        return false;
    }
}

evaluator_value negate(const evaluator_value & operand)
{
    if (!accepts(unary_operation_kind::negation, kind_of(operand))) throw_invalid_types();
    switch (kind_of(operand)) {
    case value_kind::null:
        return null_value{};
    case value_kind::boolean:
        return !std::get<bool>(operand);
    case value_kind::int64:
    case value_kind::int64_list:
    case value_kind::int64_column:
        return map_run_or_single<std::int64_t>(operand, [](std::int64_t v) {
            return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v));
        });
    case value_kind::float64:
    case value_kind::double_list:
    case value_kind::double_column:
        return map_run_or_single<double>(operand, [](double d) { return -d; });
    default:
        return map_run_or_single<timespec>(operand, negated);
    }
}

evaluator_value cast_to_epoch(cast_type type, const evaluator_value & operand)
{
    if (!accepts(unary_operation_kind::cast, kind_of(operand))) throw_invalid_types();
    if (kind_of(operand) == value_kind::null) return null_value{};
    std::int64_t unit = 0;
    switch (type) {
    case cast_type::epoch_ns:
        unit = 1;
        break;
    case cast_type::epoch_us:
        unit = 1'000;
        break;
    case cast_type::epoch_ms:
        unit = 1'000'000;
        break;
    case cast_type::epoch_s:
        unit = 1'000'000'000;
        break;
    default:
        // Reported when the first element is cast: an empty run casts to an
        // empty list.
        if (kind_of(operand) == value_kind::timestamp || run_size(operand) != 0)
            throw yvo_e_incompatible_type;
        return std::vector<std::int64_t>{};
    }
    return map_run_or_single<timespec>(operand, [unit](const timespec & t) { return epoch_count(t, unit); });
}

evaluator_value in_time_zone(const at_time_zone & zone, const evaluator_value & operand)
{
    if (!accepts(unary_operation_kind::at_time_zone, kind_of(operand))) throw_invalid_types();
    if (kind_of(operand) == value_kind::null) return null_value{};
    const date::time_zone * resolved =
        zone.zone_handle != nullptr ? zone.zone_handle : date::locate_zone(zone.zone);
    return map_run_or_single<timespec>(operand,
                                       [resolved](const timespec & t) { return shifted(*resolved, t); });
}

} // namespace yvo::query
