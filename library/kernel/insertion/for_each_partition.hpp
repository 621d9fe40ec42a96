#pragma once

// The partition walk of every window kind: hands each run of equal partition
// keys of the inserted rows to `step` with its partition (created, with a
// copy of its key in the object's arena, the first time the key is met), then
// every partition the rows did not touch with an empty range at the end of
// the column, so that each partition sees every insertion. Without keys the
// one partition of the empty key gets the whole range.

#include "kernel/objects/kernel_column.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/aggregation/window_object.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>

namespace yvo::kernel {

template <typename PartitionMap, typename V, typename Step>
boost::system::error_code for_each_partition(memory_arena & arena, PartitionMap & partitions, const row_keys & keys,
                                             const column<V> & input, std::uint64_t first_row,
                                             std::uint64_t row_count, Step && step)
{
    const auto start = input.timestamps.begin();
    const auto first = start + static_cast<std::ptrdiff_t>(first_row);
    const auto last = first + static_cast<std::ptrdiff_t>(row_count);
    if (keys.empty()) return step(partitions[aggregation::values_tuple{}], first, last);

    std::unordered_set<aggregation::values_tuple, aggregation::values_tuple_hasher,
                       std::equal_to<aggregation::values_tuple>,
                       tbb::scalable_allocator<aggregation::values_tuple>>
        touched;
    touched.reserve(std::min<std::size_t>(keys.size(), 100));
    for (std::size_t k = 0; k < keys.size() && k < row_count;) {
        const aggregation::values_tuple key = keys[k];
        std::size_t j = k + 1;
        while (j < keys.size() && j < row_count && keys[j] == key)
            ++j;
        auto found = partitions.find(key);
        if (found == partitions.end())
            found = partitions.try_emplace(aggregation::clone_values_tuple(arena, key)).first;
        if (const auto failed = step(found->second, first + static_cast<std::ptrdiff_t>(k),
                                     first + static_cast<std::ptrdiff_t>(j)))
            return failed;
        touched.insert(key);
        k = j;
    }
    const auto end = input.timestamps.end();
    for (auto & [key, partition] : partitions)
        if (!touched.contains(key))
            if (const auto failed = step(partition, end, end)) return failed;
    return {};
}

} // namespace yvo::kernel
