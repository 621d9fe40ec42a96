#include "kernel/objects/payload_insertion.hpp"

#include "records/aggregation/null_values.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::kernel {

namespace {

template <typename T> T null_point() noexcept
{
    if constexpr (std::is_same_v<T, yvo::slice>)
        return yvo::slice{};
    else
        return aggregation::null_value<T>();
}

// The payload holds one value per point from here on.
template <typename T> void pad_values(timeseries_payload<T> & payload, std::size_t points)
{
    if (payload.values.size() < points) payload.values.resize(points, null_point<T>());
}

// Rearranges offsets (and values, when there are any) into `order`.
template <typename T>
void apply_order(timeseries_payload<T> & payload, const std::vector<std::size_t> & order)
{
    time_offsets_vector offsets;
    offsets.reserve(order.size());
    for (const std::size_t i : order)
        offsets.push_back(payload.time_offsets[i]);
    if (!payload.values.empty()) {
        column_vector<T> values;
        values.reserve(order.size());
        for (const std::size_t i : order)
            values.push_back(std::move(payload.values[i]));
        payload.values = std::move(values);
    }
    payload.time_offsets = std::move(offsets);
}

yvo::slice stored(timeseries_payload<yvo::slice> & payload, yvo::slice value)
{
    if (value.data() == nullptr || value.size() == 0) return {};
    return payload.arena.clone(value);
}

} // namespace

template <typename T>
offset_iterator payload_lower_bound(const timeseries_payload<T> & payload, offset_iterator first,
                                    offset_iterator last, const yvo::timespec & t) noexcept
{
    // 128-bit arithmetic: no time and no shard size can overflow it.
    __int128 bucket = 0;
    __int128 key = 0;
    if (payload.shard_size != std::numeric_limits<std::int64_t>::max()) {
        const __int128 shard = payload.shard_size;
        const __int128 ms = static_cast<__int128>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
        bucket = (ms / shard) * shard;
        key = (t.tv_nsec % 1'000'000) + (ms % shard) * 1'000'000;
    } else {
        constexpr __int128 limit = 9'223'372'036'854'000'000;
        key = static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        if (static_cast<__int128>(t.tv_sec) * 1000 > 9'223'372'036'853 || key > 9'223'372'036'853'999'999)
            key = limit;
    }
    if (payload.base_time < bucket) return last;
    if (payload.base_time > bucket) return first;
    return std::lower_bound(first, last, key,
                            [](std::chrono::nanoseconds offset, __int128 k) { return offset.count() < k; });
}

template <typename T> void merge_sort(timeseries_payload<T> & payload, std::size_t n)
{
    const auto & offsets = payload.time_offsets;
    const std::size_t total = offsets.size();
    if (n == 0 || n >= total || offsets[n - 1] <= offsets[n]) return;
    std::vector<std::size_t> order;
    order.reserve(total);
    std::size_t i = 0;
    std::size_t j = n;
    while (i < n && j < total)
        order.push_back(offsets[j] < offsets[i] ? j++ : i++);
    while (i < n)
        order.push_back(i++);
    while (j < total)
        order.push_back(j++);
    apply_order(payload, order);
}

template <typename T> void stable_sort(timeseries_payload<T> & payload)
{
    const auto & offsets = payload.time_offsets;
    if (std::is_sorted(offsets.begin(), offsets.end())) return;
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    apply_order(payload, order);
}

template <typename T>
void insert_points(timeseries_payload<T> & payload, std::span<const std::chrono::nanoseconds> offsets,
                   std::span<const T> values)
{
    const std::size_t n = payload.time_offsets.size();
    // Offsets held without values read as NULLs; they get them before values join.
    if (!values.empty()) pad_values(payload, n);
    payload.time_offsets.insert(payload.time_offsets.end(), offsets.begin(), offsets.end());
    if constexpr (std::is_same_v<T, yvo::slice>) {
        payload.values.reserve(payload.values.size() + values.size());
        for (const yvo::slice & value : values)
            payload.values.push_back(stored(payload, value));
    } else {
        payload.values.insert(payload.values.end(), values.begin(), values.end());
    }
    if (n > 0) merge_sort(payload, n);
}

template <typename T>
void insert_block(timeseries_payload<T> & payload, std::size_t at, const timeseries_payload<T> & other)
{
    const std::size_t held = payload.time_offsets.size();
    const auto where = static_cast<std::ptrdiff_t>(at);
    payload.time_offsets.insert(payload.time_offsets.begin() + where, other.time_offsets.begin(),
                                other.time_offsets.end());
    if (payload.values.empty() && other.values.empty()) return;
    pad_values(payload, held);
    if (!other.values.empty())
        payload.values.insert(payload.values.begin() + where, other.values.begin(), other.values.end());
    else
        payload.values.insert(payload.values.begin() + where, other.time_offsets.size(), null_point<T>());
}

template <typename T> void insert_payload(timeseries_payload<T> & payload, timeseries_payload<T> && other)
{
    if (payload.time_offsets.empty()) {
        payload.time_offsets = std::move(other.time_offsets);
        payload.values = std::move(other.values);
        if constexpr (std::is_same_v<T, yvo::slice>) payload.arena = std::move(other.arena);
        other.time_offsets.clear();
        other.values.clear();
        return;
    }
    if (other.time_offsets.empty()) return;
    const std::size_t n = payload.time_offsets.size();
    if constexpr (std::is_same_v<T, yvo::slice>) {
        payload.arena.merge(std::move(other.arena));
        const bool values = !payload.values.empty() || !other.values.empty();
        payload.time_offsets.insert(payload.time_offsets.end(), other.time_offsets.begin(),
                                    other.time_offsets.end());
        if (values) {
            pad_values(payload, n);
            if (!other.values.empty())
                payload.values.insert(payload.values.end(), other.values.begin(), other.values.end());
            else
                payload.values.resize(payload.time_offsets.size(), yvo::slice{});
        }
        merge_sort(payload, n);
    } else {
        const auto & offsets = payload.time_offsets;
        const auto p = std::upper_bound(offsets.begin(), offsets.end(), other.time_offsets.front());
        if (p == offsets.end() || other.time_offsets.back() < *p) {
            insert_block(payload, static_cast<std::size_t>(p - offsets.begin()), other);
        } else {
            insert_block(payload, n, other);
            merge_sort(payload, n);
        }
    }
    other.time_offsets.clear();
    other.values.clear();
}

timeseries_payload_variant copy_of(const timeseries_payload_variant & payload)
{
    return std::visit(
        [](const auto & p) -> timeseries_payload_variant {
            using payload_type = std::remove_cvref_t<decltype(p)>;
            payload_type copy;
            copy.shard_size = p.shard_size;
            copy.base_time = p.base_time;
            copy.time_offsets = p.time_offsets;
            if constexpr (std::is_same_v<payload_type, timeseries_payload<yvo::slice>>) {
                copy.values.reserve(p.values.size());
                for (const yvo::slice & value : p.values)
                    copy.values.push_back(stored(copy, value));
            } else {
                copy.values = p.values;
            }
            return copy;
        },
        payload);
}

void unsafe_push_back(timeseries_payload<yvo::slice> & payload, std::chrono::nanoseconds offset,
                      yvo::slice value)
{
    payload.time_offsets.push_back(offset);
    payload.values.push_back(stored(payload, value));
}

#define YVO_PAYLOAD_INSTANCES(T)                                                                             \
    template offset_iterator payload_lower_bound(const timeseries_payload<T> &, offset_iterator,             \
                                                 offset_iterator, const yvo::timespec &) noexcept;           \
    template void insert_points(timeseries_payload<T> &, std::span<const std::chrono::nanoseconds>,          \
                                std::span<const T>);                                                         \
    template void insert_payload(timeseries_payload<T> &, timeseries_payload<T> &&);                         \
    template void merge_sort(timeseries_payload<T> &, std::size_t);                                          \
    template void stable_sort(timeseries_payload<T> &);

YVO_PAYLOAD_INSTANCES(double)
YVO_PAYLOAD_INSTANCES(std::int64_t)
YVO_PAYLOAD_INSTANCES(yvo::timespec)
YVO_PAYLOAD_INSTANCES(yvo::slice)

template void insert_block(timeseries_payload<double> &, std::size_t, const timeseries_payload<double> &);
template void insert_block(timeseries_payload<std::int64_t> &, std::size_t,
                           const timeseries_payload<std::int64_t> &);
template void insert_block(timeseries_payload<yvo::timespec> &, std::size_t,
                           const timeseries_payload<yvo::timespec> &);

#undef YVO_PAYLOAD_INSTANCES

} // namespace yvo::kernel
