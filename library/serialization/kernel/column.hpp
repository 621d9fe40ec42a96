#pragma once

// The series of points a table package stores under one data key, per kind of
// column, and the maps from data key to series.

#include "serialization/kernel/data_key.hpp"
#include "serialization/timeseries_bucket.hpp"

#include <tbb/scalable_allocator.h>

#include <functional>
#include <unordered_map>
#include <utility>

namespace yvo::kernel {

// A series is a stored bucket; blob and string series are read as one.
template <typename T>
using column = timeseries<T>;

template <typename T>
using column_map = std::unordered_map<data_key, column<T>, std::hash<data_key>, std::equal_to<data_key>,
                                      tbb::scalable_allocator<std::pair<const data_key, column<T>>>>;

} // namespace yvo::kernel
