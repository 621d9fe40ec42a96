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

// Blob and string columns.
struct blob_aggregate : column_aggregate_fields
{
    static constexpr std::uint16_t number = 113;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::blob_aggregate");
};

struct double_aggregate : column_aggregate_fields
{
    static constexpr std::uint16_t number = 114;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::double_aggregate");
};

// Int64 and symbol columns.
struct int64_aggregate : column_aggregate_fields
{
    static constexpr std::uint16_t number = 121;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::int64_aggregate");
};

struct timestamp_aggregate : column_aggregate_fields
{
    static constexpr std::uint16_t number = 123;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::timestamp_aggregate");
};

// Header, table, shard size, column index, the request count, then per
// request its range's four numbers as they are (LEB128) and its type byte.
// Never fails on content.
serialized_payload serialize_as_payload(const blob_aggregate & message);
serialized_payload serialize_as_payload(const double_aggregate & message);
serialized_payload serialize_as_payload(const int64_aggregate & message);
serialized_payload serialize_as_payload(const timestamp_aggregate & message);

} // namespace yvo::protocol::ts
