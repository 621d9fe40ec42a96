#include "query_results/window/lead_lag.hpp"

#include "errors/api_exception.hpp"
#include "query_results/window/window_driver.hpp"
#include "records/aggregation/null_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace yvo::query {

namespace {

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

// The value a row without a neighbour takes when there is no default.
template <typename T> T lead_lag_null(const shared_buffer & empty_bytes)
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return null_int64;
    else if constexpr (std::is_same_v<T, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return yvo::timespec::null();
    else if constexpr (std::is_same_v<T, shared_buffer>)
        return empty_bytes;
    else
        return T{};
}

std::int64_t truncated_default(double v) noexcept
{
    // 2^63 is the first double beyond the int64 range.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(v) || v >= limit || v < -limit) return null_int64;
    return static_cast<std::int64_t>(v);
}

// The default of value type T at one position of the default column, or
// nothing when the two storages do not go together.
template <typename T, typename D> std::optional<T> converted_default(const D & d)
{
    if constexpr (std::is_same_v<T, D>)
        return d;
    else if constexpr (std::is_same_v<T, std::int64_t> && std::is_same_v<D, double>)
        return truncated_default(d);
    else if constexpr (std::is_same_v<T, double> && std::is_same_v<D, std::int64_t>)
        return static_cast<double>(d);
    else
        return std::nullopt;
}

template <typename T, typename D>
constexpr bool defaults_fit =
    !std::is_void_v<T> &&
    (std::is_same_v<T, D> || (std::is_same_v<T, std::int64_t> && std::is_same_v<D, double>) ||
     (std::is_same_v<T, double> && std::is_same_v<D, std::int64_t>));

[[noreturn]] void refuse_default()
{
    throw api_exception(yvo_e_incompatible_type, log::level::error, "{}", incompatible_lead_lag_default);
}

// One partition: its rows' timestamps unchanged, the values moved by s and
// the s rows without a neighbour filled.
template <typename T>
void shift_partition(timestamped_column & out, shift_direction direction, std::uint64_t offset,
                     const timestamped_column & defaults, std::span<const yvo::timespec> ts,
                     std::span<const T> values, std::span<const std::size_t> row_ids)
{
    const std::size_t k = ts.size();
    const std::size_t s = static_cast<std::size_t>(std::min<std::uint64_t>(k, offset));
    const std::size_t default_rows = defaults.size();
    // The fill of partition row i (0 <= i < k): the row's own default, the
    // one default, or the kind's NULL.
    std::vector<T, tbb::scalable_allocator<T>> fill;
    fill.reserve(s);
    std::visit(
        [&](const auto & d) {
            using D = typename std::remove_cvref_t<decltype(d)>::value_type;
            if constexpr (!defaults_fit<T, D>) {
                if (default_rows != 0) refuse_default();
            } else {
                if (default_rows == 0) return;
                for (std::size_t j = 0; j < s; ++j) {
                    const std::size_t i = direction == shift_direction::lead ? k - s + j : j;
                    const std::size_t row = row_ids.empty() ? i : row_ids[i];
                    const std::size_t at = default_rows == 1 ? 0 : row;
                    fill.push_back(*converted_default<T>(d.values[at]));
                }
            }
        },
        defaults.storage);
    if (fill.empty() && s != 0) {
        shared_buffer empty_bytes;
        if constexpr (std::is_same_v<T, shared_buffer>) empty_bytes = make_shared_buffer(slice{});
        fill.assign(s, lead_lag_null<T>(empty_bytes));
    }

    auto & target = std::get<storage_of<T>>(out.storage);
    target.make_room(k);
    target.timestamps.insert(target.timestamps.end(), ts.begin(), ts.end());
    if (direction == shift_direction::lead) {
        target.values.insert(target.values.end(), values.begin() + static_cast<std::ptrdiff_t>(s),
                             values.end());
        target.values.insert(target.values.end(), fill.begin(), fill.end());
    } else {
        target.values.insert(target.values.end(), fill.begin(), fill.end());
        target.values.insert(target.values.end(), values.begin(),
                             values.end() - static_cast<std::ptrdiff_t>(s));
    }
}

} // namespace

std::shared_ptr<timestamped_column> apply_lead_lag(shift_direction direction,
                                                   const std::shared_ptr<const timestamped_column> & values,
                                                   const std::shared_ptr<const timestamped_column> & defaults,
                                                   std::uint64_t offset, const partition_columns & partitions)
{
    const timestamped_column no_column{yvo_query_result_none};
    const timestamped_column & input = values ? *values : no_column;
    const timestamped_column & fills = defaults ? *defaults : no_column;
    const std::size_t n = input.size();
    const std::size_t default_rows = fills.size();
    if (default_rows > 1 && default_rows != n)
        throw api_exception(yvo_e_invalid_query, log::level::error,
                            "a LEAD or LAG default holds {} rows where its values hold {}", default_rows, n);
    auto out = std::make_shared<timestamped_column>(input.value_type, aggregation_type::none);
    out->reserve(n);
    apply_window_function(
        out, input, partitions,
        [&](std::span<const yvo::timespec> ts, const auto & part, std::span<const std::size_t> ids) {
            using T = typename std::remove_cvref_t<decltype(part)>::element_type;
            shift_partition<std::remove_const_t<T>>(*out, direction, offset, fills, ts, part, ids);
        });
    return out;
}

} // namespace yvo::query
