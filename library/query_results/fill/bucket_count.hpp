#pragma once

// How many buckets filling a list of ranges lays out, counted before any is
// laid out: a fine grid over a long range (1 ns over a year) would otherwise
// grow every column of the result until memory runs out.

#include "time/duration.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <span>

namespace yvo::query {

// An upper bound of the bucket starts on d's grid anchored at origin from the
// bucket that holds each range's begin to the last start before its end, in
// 128 bits (calendar steps may count one more than they lay out). A duration
// with both a date and a time part throws std::runtime_error.
unsigned __int128 count_fill_buckets(std::span<const yvo::time::interval> ranges,
                                     const yvo::time::duration & d, const yvo::timespec & origin);

// Refuses a duration that does not move time forward with
// api_exception(yvo_e_invalid_argument), and more than limit buckets with
// api_exception(yvo_e_query_too_complex).
void check_fill_buckets(std::span<const yvo::time::interval> ranges, const yvo::time::duration & d,
                        const yvo::timespec & origin, std::uint64_t limit);

} // namespace yvo::query
