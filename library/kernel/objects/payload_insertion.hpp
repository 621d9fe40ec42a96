#pragma once

// Keeping a bucket payload in time order while points arrive: appending a
// sorted run, taking in another payload of the same bucket, inserting a
// block, merging two sorted runs, sorting, and finding the first point at or
// after a time. Points already held stay ahead of inserted points of the same
// offset, and every merge and sort is stable. Offsets and values move
// together; a payload without values (offsets only) reads as NULLs and gets
// NULL values when a point with a value joins it.

#include "records/tables/timeseries_payload.hpp"
#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <chrono>
#include <cstddef>
#include <span>

namespace yvo::kernel {

using offset_iterator = time_offsets_vector::const_iterator;

// The first point of [first, last) at or after `t`: `last` when t lies in a
// later bucket, `first` when in an earlier one.
template <typename T>
offset_iterator payload_lower_bound(const timeseries_payload<T> & payload, offset_iterator first,
                                    offset_iterator last, const yvo::timespec & t) noexcept;

// Appends a run in ascending offsets and merges it in. Slice values are
// copied into the payload's arena; empty ones are stored as the null slice.
template <typename T>
void insert_points(timeseries_payload<T> & payload, std::span<const std::chrono::nanoseconds> offsets,
                   std::span<const T> values);

// Moves every point of `other` (same bucket and kind) into the payload;
// `other` is left without points.
template <typename T> void insert_payload(timeseries_payload<T> & payload, timeseries_payload<T> && other);

// Inserts copies of `other`'s points at index `at`, which the caller chooses
// so that the order holds. Not for slices.
template <typename T>
void insert_block(timeseries_payload<T> & payload, std::size_t at, const timeseries_payload<T> & other);

// Merges the sorted runs [0, n) and [n, end).
template <typename T> void merge_sort(timeseries_payload<T> & payload, std::size_t n);

template <typename T> void stable_sort(timeseries_payload<T> & payload);

// A copy of a payload that owns its own bytes: a slice payload's values are
// copied into the copy's arena (a payload of byte views views the same
// bytes).
timeseries_payload_variant copy_of(const timeseries_payload_variant & payload);

// Appends one point with no order check, copying the value's bytes.
void unsafe_push_back(timeseries_payload<yvo::slice> & payload, std::chrono::nanoseconds offset,
                      yvo::slice value);

} // namespace yvo::kernel
