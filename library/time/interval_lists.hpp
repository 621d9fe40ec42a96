#pragma once

#include "time/interval.hpp"

#include <cstdint>

// Planning of reads and writes by shard bucket: a table's timeline is cut into
// buckets of `shard` milliseconds counted from the epoch.
namespace yvo::time {

// Buckets that i covers within range: 1 when i is empty or misses range.
std::int64_t estimate_buckets(const interval & i, const interval & range, std::int64_t shard) noexcept;
// Sum of the above over the list; an empty list gives 0.
std::int64_t estimate_buckets(const interval & range, const interval_list & list,
                              std::int64_t shard) noexcept;
// Buckets the whole list covers; 1 for a shard of 0 or the largest value
// (one unbounded bucket), 0 for an empty list otherwise.
std::int64_t estimate_buckets(const interval_list & list, std::int64_t shard) noexcept;

// Cuts every interval into pieces of at most per_piece buckets, every cut on
// the shard grid; `total` is the caller's estimate_buckets of the list.
interval_list split_intervals_by_shard_size(const interval_list & list, std::int64_t shard,
                                            std::uint64_t total, std::uint64_t per_piece);
interval_list split_intervals_by_shard_size(const interval_list & list, std::int64_t shard,
                                            std::uint64_t per_piece);

// Drops empty intervals, sorts, and joins overlapping or touching ones, in
// place: the result is sorted, disjoint and separated by gaps.
void merge_time_intervals(interval_list & list);

// The instants in both lists, each sorted and disjoint; the result is too.
interval_list intersect_time_intervals(const interval_list & a, const interval_list & b);

// The instants of `within` outside the list, which is sorted and disjoint.
interval_list complement_time_intervals(const interval_list & list, const interval & within);

} // namespace yvo::time
