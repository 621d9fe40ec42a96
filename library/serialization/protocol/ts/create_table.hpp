#pragma once

// The two requests that create a table: its root (the schema record kept
// under the table's own name) and, for an aggregated table, its one bucket.

#include "records/tables/ts_root.hpp"
#include "serialization/kernel/column_description.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <boost/asio/buffer.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace yvo::protocol::ts {

struct create_root
{
    static constexpr std::uint16_t number = 110;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::create_root");

    // The table name and its terminating zero.
    boost::asio::const_buffer table;
    std::chrono::milliseconds shard_size{0};
    std::chrono::seconds ttl{0};
    std::vector<kernel::column_description> columns;
    std::optional<kernel::ts_aggregated> aggregated;
    std::uint64_t flags = kernel::ts_table_flag_plain;
};

struct create_aggregated_table_bucket
{
    static constexpr std::uint16_t number = 186;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::create_aggregated_table_bucket");

    boost::asio::const_buffer table;
    // The bucket name and its terminating zero.
    boost::asio::const_buffer bucket;
    kernel::ts_aggregated aggregated;
    // 1 outside a transaction, 0 inside one.
    std::uint8_t direct = 1;
    bool reserved_flag = false;
    std::chrono::seconds ttl{0};
};

// Header, then: table (byte string), shard size, TTL, the column count and per
// column its name (byte string), type byte and symbol table (byte string), the
// definition as an optional value (0x04 absent, 0x80 then the definition),
// and the flags. Never fails; running out of memory throws.
serialized_payload serialize_as_payload(const create_root & message);

// Header, then: table and bucket (byte strings), the definition without a
// presence byte, the direct byte, the reserved flag as a boolean byte and the
// TTL.
serialized_payload serialize_as_payload(const create_aggregated_table_bucket & message);

} // namespace yvo::protocol::ts
