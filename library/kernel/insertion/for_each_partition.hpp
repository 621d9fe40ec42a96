#pragma once

// The partition walk of every window kind: hands each run of equal partition
// keys of the inserted rows to `step` with its partition (the object's, or
// one new to this insertion), then every partition the rows did not touch
// with an empty range at the end of the column, so that each partition sees
// every insertion. Without keys the one partition of the empty key gets the
// whole range.
//
// The walk changes nothing of the object: it works on staged partitions,
// whose new partitions and new column states (copies of the object's, made
// on first use) reach the object only by commit(), once the whole insertion
// succeeded. An insertion that fails thus leaves every partition as it was.

#include "kernel/objects/kernel_column.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/aggregation/window_object.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_set>
#include <utility>

namespace yvo::kernel {

template <typename Object> class staged_partitions
{
  public:
    using partition_map = typename Object::partition_map;
    using partition_info = typename partition_map::mapped_type;
    using per_column = typename partition_info::per_column;
    using copy_state = std::function<per_column(const per_column &)>;

    // `copy` copies a column state (the payloads of slices own their bytes).
    staged_partitions(Object & object, copy_state copy) : object_{object}, copy_{std::move(copy)} {}

    Object & object() noexcept { return object_; }

    // The partition of `key`: the object's, or one new to this insertion
    // (its key copied into the insertion's own arena).
    partition_info & partition(aggregation::values_tuple key)
    {
        if (const auto found = object_.partitions.find(key); found != object_.partitions.end())
            return found->second;
        if (const auto found = fresh_.find(key); found != fresh_.end()) return found->second;
        const aggregation::values_tuple stored =
            key.empty() ? key : aggregation::clone_values_tuple(arena_, key);
        return fresh_.try_emplace(stored).first->second;
    }

    // A column's state as this insertion leaves it: on first use a copy of
    // the partition's, or `make_new()` when it has none.
    template <typename MakeNew>
    per_column & state(partition_info & partition, ts_column_index column, MakeNew make_new)
    {
        const auto slot = std::pair{&partition, column};
        if (const auto found = states_.find(slot); found != states_.end()) return found->second;
        const auto held = partition.columns.find(column);
        return states_.emplace(slot, held == partition.columns.end() ? make_new() : copy_(held->second))
            .first->second;
    }
    per_column & state(partition_info & partition, ts_column_index column)
    {
        return state(partition, column, [] { return per_column{}; });
    }

    // The partitions new to this insertion.
    const partition_map & fresh() const noexcept { return fresh_; }

    // Hands the new states and partitions to the object. Nothing fails here
    // but an allocation.
    void commit()
    {
        for (auto & [slot, value] : states_)
            slot.first->columns.insert_or_assign(slot.second, std::move(value));
        states_.clear();
        object_.arena.merge(std::move(arena_));
        for (auto & [key, partition] : fresh_)
            object_.partitions.emplace(key, std::move(partition));
        fresh_.clear();
    }

  private:
    Object & object_;
    copy_state copy_;
    memory_arena arena_;
    partition_map fresh_;
    std::map<std::pair<partition_info *, ts_column_index>, per_column> states_;
};

template <typename Object, typename V, typename Step>
boost::system::error_code for_each_partition(staged_partitions<Object> & partitions, const row_keys & keys,
                                             const column<V> & input, std::uint64_t first_row,
                                             std::uint64_t row_count, Step && step)
{
    const auto start = input.timestamps.begin();
    const auto first = start + static_cast<std::ptrdiff_t>(first_row);
    const auto last = first + static_cast<std::ptrdiff_t>(row_count);
    if (keys.empty()) return step(partitions.partition(aggregation::values_tuple{}), first, last);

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
        if (const auto failed = step(partitions.partition(key), first + static_cast<std::ptrdiff_t>(k),
                                     first + static_cast<std::ptrdiff_t>(j)))
            return failed;
        touched.insert(key);
        k = j;
    }
    // Every partition new to this insertion was touched.
    const auto end = input.timestamps.end();
    for (auto & [key, partition] : partitions.object().partitions)
        if (!touched.contains(key))
            if (const auto failed = step(partition, end, end)) return failed;
    return {};
}

} // namespace yvo::kernel
