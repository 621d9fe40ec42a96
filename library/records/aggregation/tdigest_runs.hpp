#pragma once

// The t-digest of many values at once: the values sorted by a radix sort
// and each run of equal values made one centroid, before the compression.

#include "records/aggregation/tdigest.hpp"

#include <tbb/scalable_allocator.h>

#include <vector>

namespace yvo {

using tdigest_values = std::vector<double, tbb::scalable_allocator<double>>;

// Replaces the digest's centroids with what assign and unique make of the
// values, sorting the values in place: one centroid per run of equal values,
// counting the run. The sort is a total order (-0 before +0; NaNs, each a
// run of its own, at the ends by their sign bit), where std::sort's
// less-than is none once a NaN is among the values.
void assign_runs(tdigest & digest, tdigest_values & values);

} // namespace yvo
