#pragma once

// Union of two sorted timestamp axes, for combining result columns of one
// table that hold different sets of timestamps.

#include "time/timespec.hpp"

#include <tbb/scalable_allocator.h>

#include <vector>

namespace yvo::time {

// The timestamps of a result column.
using timespec_vector = std::vector<yvo::timespec, tbb::scalable_allocator<yvo::timespec>>;

// a and b sorted ascending (seconds, then nanoseconds; nulls first). Turns a
// into the sorted union: every value v of either input exactly
// max(count of v in a, count of v in b) times. b is unchanged; a and b may be
// the same vector. On an allocation failure (std::bad_alloc, or the vector's
// length error) a is left as it was.
void merge(timespec_vector & a, const timespec_vector & b);

} // namespace yvo::time
