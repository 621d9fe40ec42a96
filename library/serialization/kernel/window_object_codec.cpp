#include "serialization/kernel/window_object_codec.hpp"

#include "errors/kernel_error.hpp"
#include "serialization/aggregation/partial_result_codec.hpp"
#include "serialization/aggregation/values_tuple_codec.hpp"
#include "serialization/kernel/window_info_codec.hpp"
#include "serialization/timeseries_payload_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/wire_size.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace yvo::serialization {
namespace {

using boost::system::error_code;

// Keeps in the arena the bytes that a payload would otherwise view in the
// input.
void keep_in_arena(memory_arena & arena, timeseries_payload_variant & payload)
{
    auto * views = std::get_if<timeseries_payload<boost::asio::const_buffer>>(&payload);
    if (views == nullptr) return;
    for (auto & value : views->values) {
        const slice copy = arena.clone(slice{value.data(), value.size()});
        value = boost::asio::const_buffer{copy.data(), copy.size()};
    }
}

void keep_in_arena(memory_arena & arena, column_payload_map & payloads)
{
    for (auto & entry : payloads)
        keep_in_arena(arena, entry.second);
}

// A time window's buckets and an infinite window's aggregate view nothing.
template <typename State> void keep_in_arena(memory_arena &, State &) noexcept {}

template <typename State> error_code decode_state(read_view & input, State & state)
{
    return codec<State>::decode(input, state);
}

// A count, then that many key and state pairs; sorted once by key, keeping
// the first pair of each key in input order.
template <typename Key, typename State>
error_code decode_sorted(read_view & input, kernel::sorted_map<Key, State> & map, std::size_t entry_size);

// A time window's buckets: start time, then the bucket's partial aggregate.
template <>
error_code decode_state(read_view & input,
                        kernel::sorted_map<yvo::timespec, aggregation::partial_result> & buckets)
{
    return decode_sorted(input, buckets, 3);
}

template <typename Key, typename State>
error_code decode_sorted(read_view & input, kernel::sorted_map<Key, State> & map, std::size_t entry_size)
{
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count_exceeds(count, entry_size, input.size())) return truncated();
    typename kernel::sorted_map<Key, State>::sequence_type entries(static_cast<std::size_t>(count));
    for (auto & [key, state] : entries) {
        if (auto ec = codec<Key>::decode(input, key)) return ec;
        if (auto ec = decode_state(input, state)) return ec;
    }
    const auto by_key = [](const auto & a, const auto & b) { return a.first < b.first; };
    std::stable_sort(entries.begin(), entries.end(), by_key);
    const auto same_key = [](const auto & a, const auto & b) { return a.first == b.first; };
    entries.erase(std::unique(entries.begin(), entries.end(), same_key), entries.end());
    map.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
    return {};
}

template <typename Object> error_code decode_partitions(read_view & input, Object & object)
{
    using partition = typename Object::partition_info;
    // The smallest partition: an empty key and an empty map.
    constexpr std::size_t partition_size = 5;
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count_exceeds(count, partition_size, input.size())) return truncated();
    for (std::uint64_t i = 0; i < count; ++i) {
        aggregation::values_tuple key;
        if (auto ec = codec<aggregation::values_tuple>::decode(input, key)) return ec;
        partition decoded;
        if (auto ec = decode_sorted(input, decoded.columns, 2)) return ec;
        // The first partition of a key stays; a later one is dropped.
        if (object.partitions.contains(key)) continue;
        for (auto & entry : decoded.columns)
            keep_in_arena(object.arena, entry.second);
        object.partitions.emplace(aggregation::clone_values_tuple(object.arena, key), std::move(decoded));
    }
    return {};
}

} // namespace

namespace detail {

template <typename T>
boost::system::error_code window_object_codec<T>::decode(read_view & input,
                                                         std::shared_ptr<kernel::window_object> & output)
{
    kernel::window_info definition;
    if (auto ec = codec<kernel::window_info>::decode(input, definition)) return ec;
    auto object = std::make_shared<T>(definition);
    output = object;
    if (auto ec = codec<yvo::timespec>::decode(input, object->last_time)) return ec;
    column_payload_map series;
    if (auto ec = codec<column_payload_map>::decode(input, series)) return ec;
    object->open_columns = std::move(series);
    keep_in_arena(object->arena, object->open_columns);
    return decode_partitions(input, *object);
}

template struct window_object_codec<kernel::row_window_object>;
template struct window_object_codec<kernel::time_window_object>;
template struct window_object_codec<kernel::infinite_window_object>;

} // namespace detail

boost::system::error_code
codec<std::shared_ptr<kernel::window_object>>::decode(read_view & input,
                                                      std::shared_ptr<kernel::window_object> & object)
{
    std::uint8_t kind = 0;
    if (auto ec = codec<std::uint8_t>::decode(input, kind)) return ec;
    switch (static_cast<kernel::window_object_type>(kind)) {
    case kernel::window_object_type::none:
        object.reset();
        return {};
    case kernel::window_object_type::row:
        return detail::window_object_codec<kernel::row_window_object>::decode(input, object);
    case kernel::window_object_type::time:
        return detail::window_object_codec<kernel::time_window_object>::decode(input, object);
    case kernel::window_object_type::infinite:
        return detail::window_object_codec<kernel::infinite_window_object>::decode(input, object);
    case kernel::window_object_type::unknown:
        break;
    }
    return kernel::make_error_code(kernel::error::not_implemented);
}

} // namespace yvo::serialization
