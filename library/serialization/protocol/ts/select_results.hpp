#pragma once

// The reply to a select request: the node's scanned-point counter, then the
// matching rows in time buckets, each bucket with one offset per row and the
// values of every requested column in offset order; a row's time is
// `time::row_time` of the bucket's base and the row's offset. Blob and string
// values view the decoded payload in place (an empty one is the null slice):
// whoever keeps them beyond the reply copies their bytes (into `arena` or its
// own), or holds the payload (in `held_replies`).

#include "records/entries/id.hpp"
#include "records/tables/memory_arena.hpp"
#include "records/tables/ts_column_index.hpp"
#include "serialization/read_view.hpp"
#include "time/row_time.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"
#include "util/slice.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::protocol::ts {

namespace detail {

// The alternative's index is the one on the wire: 0 blob and string views,
// 1 doubles, 2 int64 values and symbol codes, 3 timestamps.
using select_column_values = std::variant<std::vector<slice, tbb::scalable_allocator<slice>>,
                                          std::vector<double, tbb::scalable_allocator<double>>,
                                          std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>>,
                                          std::vector<yvo::timespec, tbb::scalable_allocator<yvo::timespec>>>;

// A bucket's columns by index. A read of many shards holds a bucket a shard
// (one row each for an hourly table) until the read ends, and the event
// loops decode them: a hash table each, from the C heap, would take 600
// bytes a bucket and leave every loop's arena full of freed pieces once
// the read is done. Buckets hold a few columns, so they sit sorted inline,
// a larger set on the scalable allocator.
using select_column_entry = std::pair<kernel::ts_column_index, select_column_values>;
using select_column_map = boost::container::flat_map<
    kernel::ts_column_index, select_column_values, std::less<>,
    boost::container::small_vector<select_column_entry, 2, tbb::scalable_allocator<select_column_entry>>>;

struct bucket_result
{
    // Milliseconds since the epoch.
    std::int64_t base_time = 0;
    // Per row, nanoseconds after `base_time`.
    std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>> offsets;
    select_column_map values;
    // The node whose answer brought the bucket, as its position in the
    // `nodes` of the result that holds it (parts of one shard are read in an
    // order of their nodes): a position past their end names none. Decoding
    // gives every bucket of a reply the position where the reader names the
    // reply's node. A position, not the node's id: a read of one-row buckets
    // holds millions of them.
    std::uint32_t answered_by = unanswered;

    static constexpr std::uint32_t unanswered = std::numeric_limits<std::uint32_t>::max();
};

// Equal base times keep their arrival order (a multiset inserts after its equals).
struct order_buckets_by_base_time
{
    bool operator()(const bucket_result & left, const bucket_result & right) const noexcept
    {
        return left.base_time < right.base_time;
    }
};

} // namespace detail

using select_buckets = std::multiset<detail::bucket_result, detail::order_buckets_by_base_time,
                                     tbb::scalable_allocator<detail::bucket_result>>;

struct evaluate_select_result
{
    // Owns what the consumer copied out of the reply; empty after decoding.
    memory_arena arena;
    // Received replies whose bytes values view; empty after decoding.
    std::vector<shared_buffer, tbb::scalable_allocator<shared_buffer>> held_replies;
    // The bytes of the payload that blob and string values view.
    std::uint64_t viewed_bytes = 0;
    // Points the node scanned; the SELECT driver adds them up.
    std::uint64_t count = 0;
    select_buckets buckets;
    // The nodes the buckets' `answered_by` name, the null id for none: after
    // decoding, null ids up to the buckets' position.
    std::vector<yvo::id> nodes;

    // The position of `node` in `nodes`, added at the end when missing.
    std::uint32_t name_node(const yvo::id & node)
    {
        std::size_t position = 0;
        while (position < nodes.size() && !(nodes[position] == node))
            ++position;
        if (position == nodes.size()) nodes.push_back(node);
        return static_cast<std::uint32_t>(position);
    }

    // The node that answered `bucket`, the null id when none is named.
    const yvo::id & node_of(const detail::bucket_result & bucket) const noexcept
    {
        static const yvo::id none{};
        return bucket.answered_by < nodes.size() ? nodes[bucket.answered_by] : none;
    }
};

// Clears `value`, then reads the counter and the buckets, each at position
// `answered_by` (see bucket_result), which `nodes` is grown to hold: a
// position of a list of nodes. Truncated input or a
// count its bytes cannot hold fails with serialization error 2 before
// anything is allocated for it, an undefined payload alternative with error 3
// (logged); what was decoded before the failure is not to be used. Bytes after
// the last bucket are not looked at.
boost::system::error_code decode_select_reply(serialization::read_view & input,
                                              evaluate_select_result & value, std::uint32_t answered_by = 0);

// Whether the consumer should hold the received bytes rather than copy out
// the strings of a reply decoded from `content`: only when they hold it,
// and the strings are a large share of it (holding them keeps the numbers
// too, which decoding copied out already).
inline bool holds_reply_rather_than_copying(const shared_buffer & received, slice content,
                                            std::uint64_t viewed_bytes) noexcept
{
    return received && received->contains(content) && viewed_bytes != 0 && viewed_bytes >= content.size() / 4;
}

} // namespace yvo::protocol::ts
