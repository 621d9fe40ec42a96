#pragma once

#include "language/parse/sort_order.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "time/interval.hpp"

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <tuple>

namespace yvo::protocol::ts {

// Asks a node for the points of one column of one table within time ranges.
// The node answers with a payload-set variant of the column's kind.
struct get_range
{
    static constexpr std::uint16_t number = 115;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::get_range");

    // The table name followed by its terminating zero (no bytes for an empty
    // name); the bytes belong to the sender and are copied only once, when the
    // payload is joined.
    boost::asio::const_buffer table;
    // Milliseconds, as the table's schema gives it.
    std::int64_t shard_size = 0;
    // The column's index in the table's schema.
    std::uint64_t column_index = 0;
    time::interval_list ranges;
    // 0 double, 1 blob, 2 int64, 3 timestamp, 4 string, 5 symbol.
    std::uint8_t column_type = 0;
    // 0: every point of the ranges.
    std::uint64_t limit = 0;
    query::ast::sort_order order = query::ast::sort_order::asc;
};

// The message number and version, then the fields in order: the table as a
// byte string, the shard size, the column index and the range count as
// LEB128, each range's four timespec fields as LEB128, the column type (one
// byte), the limit (LEB128) and the order (one byte). Never fails on content;
// running out of memory throws.
serialized_payload serialize_as_payload(const get_range & message);

// The same, with the owning buffer appended to `buffers`.
std::tuple<boost::system::error_code, opaque_payload> serialize_as_payload(const get_range & message,
                                                                           payload_buffers & buffers);

} // namespace yvo::protocol::ts
