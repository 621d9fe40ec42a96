#pragma once

// The points of one bucket of one table column: the bucket's width and start,
// each point's time as a nanosecond offset from that start, and its value.

#include "records/entries/alias.hpp"
#include "records/entries/id.hpp"
#include "records/tables/memory_arena.hpp"
#include "records/tables/ts_column_index.hpp"
#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/container/flat_map.hpp>
#include <boost/container/flat_set.hpp>
#include <tbb/scalable_allocator.h>

#include <chrono>
#include <cstdint>
#include <variant>
#include <vector>

namespace yvo {

// Column storage of the library lives on the scalable allocator.
template <typename T> using column_vector = std::vector<T, tbb::scalable_allocator<T>>;

using time_offsets_vector = column_vector<std::chrono::nanoseconds>;

template <typename T> struct timeseries_payload_base
{
    // Milliseconds; the largest value means one bucket for all time, whose
    // base time is 0 and whose offsets count from the epoch.
    std::int64_t shard_size = 0;
    // Milliseconds since the epoch, a multiple of shard_size; may be negative.
    base_time_type base_time = 0;
    // A point's time in nanoseconds since the epoch is
    // base_time * 1000000 + its offset.
    time_offsets_vector time_offsets;
    // One per offset, in the same order: the decoders refuse a payload whose
    // two counts differ, so readers index both with one row number.
    column_vector<T> values;
    // The node whose answer brought the payload (a reader sets it): parts
    // of one shard read in an order of their nodes.
    yvo::id answered_by;
};

// Moving a payload moves its sequences and leaves the source empty.
template <typename T> struct timeseries_payload : timeseries_payload_base<T>
{
};

// A byte-string payload owns its values' bytes in its own arena, so the
// slices stay valid however often the payload moves. A value is the null
// slice (absent or empty) or a view into one of the arena's blocks. The arena
// is declared last so that it is released before the slices that point into it.
template <> struct timeseries_payload<slice> : timeseries_payload_base<slice>
{
    memory_arena arena;
};

namespace detail {

// Buckets in ascending base time (signed); equal base times keep the order in
// which they entered a set.
struct order_buckets_by_base_time
{
    template <typename Payload> bool operator()(const Payload & a, const Payload & b) const noexcept
    {
        return a.base_time < b.base_time;
    }
};

} // namespace detail

// The payloads of one column and kind, sorted by base time; several payloads
// may share a base time (one per node that returned that bucket).
template <typename T>
using timeseries_payload_set =
    boost::container::flat_multiset<timeseries_payload<T>, detail::order_buckets_by_base_time,
                                    tbb::scalable_allocator<timeseries_payload<T>>>;

// A range reply's column data; the index is the kind byte on the wire. Its
// order differs from the numbering of column types: callers map one to the
// other.
using timeseries_payload_set_variant =
    std::variant<timeseries_payload_set<slice>, timeseries_payload_set<double>,
                 timeseries_payload_set<std::int64_t>, timeseries_payload_set<yvo::timespec>>;

// One payload of any kind as window objects keep it; the index is the kind
// byte on the wire. A const_buffer payload views the bytes it was decoded from
// and is valid only while they live.
using timeseries_payload_variant =
    std::variant<timeseries_payload<double>, timeseries_payload<std::int64_t>,
                 timeseries_payload<yvo::timespec>, timeseries_payload<boost::asio::const_buffer>,
                 timeseries_payload<slice>>;

// One payload per column, sorted by column index.
using column_payload_map = boost::container::flat_map<kernel::ts_column_index, timeseries_payload_variant>;

} // namespace yvo
