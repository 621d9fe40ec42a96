#pragma once

// Requests every node of the ring receives for one table: its shards, its
// timestamps within ranges, and its expiry down to a size.

#include "records/tables/ts_column_index.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "time/interval.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <vector>

namespace yvo::protocol::ts {

// A node answers with a LEB128 count and as many LEB128 shard starts.
struct get_shards
{
    static constexpr std::uint16_t number = 192;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::get_shards");

    boost::asio::const_buffer table;
};

// A node answers with a LEB128 count and as many 16-byte timespecs.
struct get_timestamps
{
    static constexpr std::uint16_t number = 133;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::get_timestamps");

    boost::asio::const_buffer table;
    std::uint64_t shard_size = 0;
    std::vector<kernel::ts_column_index> columns;
    time::interval_list ranges;
    std::uint64_t extra = 0;
    std::uint8_t flag = 0;
};

// Header, table, shard size, the column indexes as a LEB128 count and 8
// bytes each, the ranges (count, then four LEB128 numbers each), `extra` and
// the flag byte.
serialized_payload serialize_as_payload(const get_timestamps & message);

struct expire_by_size
{
    static constexpr std::uint16_t number = 132;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::expire_by_size");

    boost::asio::const_buffer table;
    // Each node's share.
    std::uint64_t size = 0;
};

} // namespace yvo::protocol::ts

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::get_shards, table)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::expire_by_size, table, size)
