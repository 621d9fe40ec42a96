#pragma once

// The aggregations of one table column, one message per column kind: every
// node aggregates what it holds of the column over each request's range and
// answers a count then one partial result per request, in request order.

#include "records/aggregation/aggregation_request.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "serialization/protocol/payload_kind.hpp"

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <tuple>
#include <vector>

namespace yvo::protocol::ts {

struct column_aggregate_fields
{
    // The table name and its terminating zero; the bytes stay the caller's.
    boost::asio::const_buffer table;
    // Milliseconds, as the table's schema records it.
    std::uint64_t shard_size = 0;
    std::uint64_t column_index = 0;
    std::vector<aggregation::request> aggregations;
};

template <std::uint16_t Number, std::uint64_t Kind> struct column_aggregate : column_aggregate_fields
{
    static constexpr std::uint16_t number = Number;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = Kind;
};

// Blob and string columns.
using blob_aggregate = column_aggregate<113, payload_kind("ts::blob_aggregate")>;
using double_aggregate = column_aggregate<114, payload_kind("ts::double_aggregate")>;
// Int64 and symbol columns.
using int64_aggregate = column_aggregate<121, payload_kind("ts::int64_aggregate")>;
using timestamp_aggregate = column_aggregate<123, payload_kind("ts::timestamp_aggregate")>;

serialized_payload serialize_column_aggregate(std::uint16_t number, std::uint64_t kind,
                                              const column_aggregate_fields & message);

// Header, table, shard size, column index, the request count, then per
// request its range's four numbers as they are (LEB128) and its type byte.
// Never fails on content.
template <std::uint16_t Number, std::uint64_t Kind>
serialized_payload serialize_as_payload(const column_aggregate<Number, Kind> & message)
{
    return serialize_column_aggregate(Number, Kind, message);
}

} // namespace yvo::protocol::ts
