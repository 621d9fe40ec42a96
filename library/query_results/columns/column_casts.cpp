#include "query_results/columns/column_casts.hpp"

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/result_kind_rules.hpp"
#include "query_results/columns/timezone_conversion.hpp"
#include "records/aggregation/null_values.hpp"

#include <absl/numeric/int128.h>
#include <fmt/format.h>

#include <limits>

namespace yvo::query {
namespace {

std::int64_t unit_divisor(std::uint8_t unit)
{
    switch (unit) {
    case 1:
        return 1;
    case 2:
        return 1'000;
    case 3:
        return 1'000'000;
    case 4:
        return 1'000'000'000;
    default:
        throw_incompatible_type();
    }
}

// The nanosecond count is formed in 128 bits, so that no timestamp wraps.
std::int64_t epoch_count(const yvo::timespec & t, std::int64_t divisor) noexcept
{
    if (t.is_null()) return null_int64;
    const absl::int128 count = (absl::int128{t.tv_sec} * 1'000'000'000 + t.tv_nsec) / divisor;
    if (count <= absl::int128{null_int64} || count > absl::int128{std::numeric_limits<std::int64_t>::max()})
        return null_int64;
    return static_cast<std::int64_t>(count);
}

} // namespace

cast_result apply_cast(const std::shared_ptr<timestamped_column> & column, const cast & unit)
{
    if (!column) return {yvo_e_ok, column};
    if (column->value_type == yvo_query_result_none)
        return {yvo_e_ok, make_result_column(yvo_query_result_none)};
    if (column->value_type != yvo_query_result_timestamp) return {yvo_e_incompatible_type, nullptr};
    const auto & in = std::get<yvo::detail::result_column_storage<yvo::timespec>>(column->storage);
    auto result = make_result_column(yvo_query_result_int64);
    auto & out = std::get<yvo::detail::result_column_storage<std::int64_t>>(result->storage);
    if (in.size() == 0) return {yvo_e_ok, result};
    const std::int64_t divisor = unit_divisor(static_cast<std::uint8_t>(unit.type));
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out.push_back(in.timestamps[i], epoch_count(in.values[i], divisor));
    return {yvo_e_ok, result};
}

cast_result apply_ip_cast(const std::shared_ptr<timestamped_column> & column, const ip &)
{
    if (!column) return {yvo_e_ok, column};
    if (column->value_type == yvo_query_result_none)
        return {yvo_e_ok, make_result_column(yvo_query_result_none)};
    if (column->value_type != yvo_query_result_int64) return {yvo_e_incompatible_type, nullptr};
    const auto & in = std::get<yvo::detail::result_column_storage<std::int64_t>>(column->storage);
    auto result = make_result_column(yvo_query_result_string);
    auto & out = std::get<yvo::detail::result_column_storage<shared_buffer>>(result->storage);
    out.reserve(in.size());
    const shared_buffer null_text = make_empty_text();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::int64_t v = in.values[i];
        if (v == null_int64) {
            out.push_back(in.timestamps[i], null_text);
            continue;
        }
        const auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
        const std::string text = fmt::format("{}.{}.{}.{}", (bits >> 24) & 255u, (bits >> 16) & 255u,
                                             (bits >> 8) & 255u, bits & 255u);
        out.push_back(in.timestamps[i], make_shared_buffer(slice{std::string_view{text}}));
    }
    return {yvo_e_ok, result};
}

cast_result apply_at_time_zone(const std::shared_ptr<timestamped_column> & column,
                               const at_time_zone & conversion)
{
    if (!column || column->value_type != yvo_query_result_timestamp)
        return {yvo_e_incompatible_type, nullptr};
    if (conversion.zone_handle == nullptr) return {yvo_e_invalid_argument, nullptr};
    return {yvo_e_ok, op_timestamp_timezone(column, *conversion.zone_handle)};
}

} // namespace yvo::query
