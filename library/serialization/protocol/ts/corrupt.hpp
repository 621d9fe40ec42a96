#pragma once

#include "serialization/kernel/column_info.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "time/interval.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/container/flat_map.hpp>

#include <cstdint>
#include <string>

namespace yvo::protocol::ts {

// Asks a node to corrupt a table's stored data within ranges, for repair
// work; the mode is the cluster's.
struct corrupt
{
    static constexpr std::uint16_t number = 191;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::corrupt");

    struct table_info
    {
        // By name, byte order.
        boost::container::flat_map<std::string, kernel::column_info> columns;
        std::uint64_t shard_size = 0;
        std::uint64_t ttl = 0;
        std::uint64_t flags = 1;
    };

    // The table name and its zero.
    boost::asio::const_buffer table;
    table_info info;
    time::interval_list ranges;
    std::uint8_t mode = 0;
};

// Header, table (byte string), the column count and per column its name
// (byte string), type byte, index and symbol table as a presence byte (0x80
// then the byte string, or 0x04), then shard size, TTL and flags, the ranges
// (count, four LEB128 numbers each) and the mode byte.
serialized_payload serialize_as_payload(const corrupt & message);

} // namespace yvo::protocol::ts
