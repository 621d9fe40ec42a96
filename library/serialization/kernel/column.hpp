#pragma once

// The series of points a table package stores under one data key, per kind of
// column, and the maps from data key to series.

#include "records/tables/data_key_map.hpp"
#include "records/tables/timeseries_bucket.hpp"

namespace yvo::kernel {

// A series is a stored bucket; blob and string series are read as one.
template <typename T> using column = timeseries<T>;

template <typename T> using column_map = data_key_map<column<T>>;

} // namespace yvo::kernel
