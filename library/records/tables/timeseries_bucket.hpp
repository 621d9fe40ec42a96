#pragma once

#include "records/tables/timeseries_payload.hpp"

namespace yvo {

// A bucket of a column as a table package stores it: a payload's fields
// (its shard_size is the duration carried with the bucket) in another wire
// form. Blob and string buckets own their values' bytes in their arena.
template <typename T> struct timeseries : timeseries_payload<T>
{
};

} // namespace yvo
