#include "query_results/columns/timeline_layout.hpp"

#include "util/shared_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace yvo::query {

namespace {

template <typename T> T null_cell_of()
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return std::numeric_limits<std::int64_t>::min();
    else if constexpr (std::is_same_v<T, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return yvo::timespec::null();
    // A string or blob without bytes; one buffer serves every such cell.
    else if constexpr (std::is_same_v<T, shared_buffer>)
        return make_shared_buffer(slice{});
    else
        return T{};
}

} // namespace

void lay_out_on_timeline(timestamped_column & column, std::span<const yvo::timespec> times)
{
    column.stable_sort();
    const bool laid_out = std::visit(
        [&](auto & storage) {
            using storage_type = std::decay_t<decltype(storage)>;
            using value_type = typename storage_type::value_type;
            if (storage.size() == times.size()) return std::ranges::equal(storage.timestamps, times);
            std::size_t next = 0;
            for (const auto & t : times)
                if (next < storage.size() && storage.timestamps[next] == t) ++next;
            if (next != storage.size()) return false;
            typename storage_type::values_type values;
            values.reserve(times.size());
            const value_type null = null_cell_of<value_type>();
            next = 0;
            for (const auto & t : times) {
                if (next < storage.size() && storage.timestamps[next] == t)
                    values.push_back(std::move(storage.values[next++]));
                else
                    values.push_back(null);
            }
            storage.values = std::move(values);
            storage.timestamps.assign(times.begin(), times.end());
            return true;
        },
        column.storage);
    if (!laid_out) column.align(times);
}

timestamped_column laid_out_copy(const timestamped_column & column, std::span<const yvo::timespec> times)
{
    timestamped_column copy{column};
    lay_out_on_timeline(copy, times);
    return copy;
}

} // namespace yvo::query
