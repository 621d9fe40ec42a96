#pragma once

// The maps of a stored entry package whose values are single values: shared
// buffers, doubles, integers, timestamps and window objects, each keyed by a
// data key. On the wire each is a generic map: a LEB128 count (refused above
// what the bytes left can hold), then key and value pairs; the first pair of
// a key wins and pairs decoded before a failure stay.

#include "records/aggregation/window_object.hpp"
#include "records/tables/data_key_map.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <cstdint>
#include <memory>

namespace yvo::kernel {

// Null pointers stand for absent buffers and for keys without a window object.
using buffer_map = data_key_map<shared_buffer>;
using double_map = data_key_map<double>;
using integer_map = data_key_map<std::int64_t>;
using timestamp_map = data_key_map<yvo::timespec>;
using window_object_map = data_key_map<std::shared_ptr<window_object>>;

} // namespace yvo::kernel
