#pragma once

// The open windows of one partition and column of a time window: each
// window's start and its partial result so far, in start order.

#include "records/aggregation/partial_result.hpp"
#include "time/timespec.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <functional>
#include <utility>

namespace yvo::kernel {

using window_map = boost::container::flat_map<
    yvo::timespec, aggregation::partial_result, std::less<yvo::timespec>,
    tbb::scalable_allocator<std::pair<yvo::timespec, aggregation::partial_result>>>;

} // namespace yvo::kernel
