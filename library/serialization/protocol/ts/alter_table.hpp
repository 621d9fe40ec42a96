#pragma once

// The single-entry requests that change an existing table: its time to live,
// its columns, a named value under one of its entries, and one bucket's
// removal. Every text is a view of the sender's bytes until serialization.

#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/kernel/column_description.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <chrono>
#include <cstdint>
#include <vector>

namespace yvo::protocol::ts {

struct alter_root
{
    static constexpr std::uint16_t number = 153;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::alter_root");

    // Each table name below carries its terminating zero.
    boost::asio::const_buffer table;
    // 0: no time to live.
    std::chrono::seconds ttl{0};
};

struct insert_columns
{
    static constexpr std::uint16_t number = 118;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::insert_columns");

    boost::asio::const_buffer table;
    std::vector<kernel::column_description> columns;
};

// Removes columns from a table's description; their stored data is deleted
// beforehand (delete_columns).
struct drop_columns
{
    static constexpr std::uint16_t number = 148;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::drop_columns");

    boost::asio::const_buffer table;
    // Each name with its terminating zero.
    std::vector<boost::asio::const_buffer> columns;
};

// A column's current and new name, each with its terminating zero.
struct column_rename
{
    boost::asio::const_buffer old_name;
    boost::asio::const_buffer new_name;
};

struct rename_columns
{
    static constexpr std::uint16_t number = 140;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::rename_columns");

    boost::asio::const_buffer table;
    std::vector<column_rename> columns;
};

struct embedded_put
{
    static constexpr std::uint16_t number = 185;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::embedded_put");

    boost::asio::const_buffer table;
    // The request is routed by this entry.
    boost::asio::const_buffer entry;
    // Ends with exactly one zero byte.
    boost::asio::const_buffer name;
    boost::asio::const_buffer value;
};

struct nuke_bucket
{
    static constexpr std::uint16_t number = 141;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::nuke_bucket");

    boost::asio::const_buffer table;
    // The bucket's storage name and its terminating zero.
    boost::asio::const_buffer bucket;
};

} // namespace yvo::protocol::ts

// A column: name (byte string with its zero), type byte, symbol table (byte
// string, empty for none).
BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::column_description, name, type, symtable)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::alter_root, table, ttl)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::insert_columns, table, columns)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::drop_columns, table, columns)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::column_rename, old_name, new_name)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::rename_columns, table, columns)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::embedded_put, table, entry, name, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::nuke_bucket, table, bucket)
