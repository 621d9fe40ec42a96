#include "records/aggregation/window_object.hpp"

#include "errors/kernel_error.hpp"

#include <chrono>
#include <string_view>

namespace yvo::time {

duration operator-(duration a, const duration & b) noexcept
{
    auto wrap_sub = [](std::int64_t x, std::int64_t y) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y));
    };
    yvo::timespec span{a.seconds, a.nanoseconds};
    span -= yvo::timespec{b.seconds, b.nanoseconds};
    span.normalize();
    return {wrap_sub(a.years, b.years), wrap_sub(a.months, b.months), wrap_sub(a.days, b.days), span.tv_sec,
            span.tv_nsec};
}

} // namespace yvo::time

namespace yvo::kernel {

std::string_view to_string(window_object_type type) noexcept
{
    switch (type) {
    case window_object_type::none:
        return "none";
    case window_object_type::row:
        return "row";
    case window_object_type::time:
        return "time";
    case window_object_type::infinite:
        return "infinite";
    default:
        return "unknown";
    }
}

window_object::window_object(const window_info & definition) : info{definition}
{
    for (const auto & [index, aggregation] : info.aggregations)
        if (!open_columns.contains(index))
            open_columns.emplace(index, empty_payload_for(aggregation.column_type));
}

window_object::~window_object() = default;

std::uint64_t payload_size(const timeseries_payload_variant & payload)
{
    return std::visit(
        [](const auto & p) -> std::uint64_t {
            using value_type = typename std::remove_cvref_t<decltype(p.values)>::value_type;
            std::uint64_t size =
                64 + 8 * p.time_offsets.capacity() + sizeof(value_type) * p.values.capacity();
            if constexpr (std::is_same_v<value_type, yvo::slice>)
                if (const auto * blocks = p.arena.blocks())
                    for (const auto & block : *blocks)
                        size += block->size();
            return size;
        },
        payload);
}

std::uint64_t window_object::data_size() const
{
    std::uint64_t size = 104 + 8 * info.partition_columns.size();
    for (const auto & [index, column] : info.columns)
        size += 41 + column.name.size();
    for (const auto & [index, aggregation] : info.aggregations)
        size += 50 + aggregation.name.size();
    if (const auto * blocks = arena.blocks())
        for (const auto & block : *blocks)
            size += block->size();
    for (const auto & [index, payload] : open_columns)
        size += 8 + payload_size(payload);
    return size + 16;
}

bool window_object::empty_open_columns() const
{
    for (const auto & [index, payload] : open_columns)
        if (std::visit([](const auto & p) { return !p.values.empty(); }, payload)) return false;
    return true;
}

void window_object::clear_open_columns() noexcept
{
    for (auto & [index, payload] : open_columns)
        std::visit(
            [](auto & p) {
                p.time_offsets.clear();
                p.values.clear();
                if constexpr (requires { p.arena; }) p.arena = memory_arena{};
            },
            payload);
}

template class basic_window_object<window_object_type::row, timeseries_payload_variant>;
template class basic_window_object<window_object_type::time,
                                   sorted_map<yvo::timespec, aggregation::partial_result>>;
template class basic_window_object<window_object_type::infinite, aggregation::partial_result>;

timeseries_payload_variant empty_payload_for(std::uint8_t column_type)
{
    // The table column numbering: 0 double, 1 blob, 2 int64, 3 timestamp,
    // 4 string, 5 symbol. Symbols are kept by their int64 ids.
    timeseries_payload_variant payload;
    switch (column_type) {
    case 2:
    case 5:
        payload = timeseries_payload<std::int64_t>{};
        break;
    case 3:
        payload = timeseries_payload<yvo::timespec>{};
        break;
    case 1:
    case 4:
        payload = timeseries_payload<slice>{};
        break;
    default:
        payload = timeseries_payload<double>{};
        break;
    }
    // One bucket for all time.
    std::visit(
        [](auto & p) {
            p.shard_size = std::numeric_limits<std::int64_t>::max();
            p.base_time = 0;
        },
        payload);
    return payload;
}

const yvo::buffer & get_window_object_name()
{
    static const yvo::buffer window_object_entry_name{yvo::slice{std::string_view{"window_object", 14}}};
    return window_object_entry_name;
}

bool has_window_object(const entries_directory & directory) noexcept
{
    const yvo::buffer & name = get_window_object_name();
    const auto found = directory.entries.lower_bound(name);
    if (found == directory.entries.end() || !(found->first.view() == name.view())) return false;
    return found->second.alias.size() != 0 && static_cast<std::uint8_t>(found->second.type) != 255;
}

} // namespace yvo::kernel
