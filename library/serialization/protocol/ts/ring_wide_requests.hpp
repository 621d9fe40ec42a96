#pragma once

// Requests that reach every node of the ring with one content: range
// deletion, trim, repair, corruption, column deletion and analysis. Each starts with its
// header, the table name (byte string, the name's zero included; one 0 byte
// for no name) and the table description, then its own fields:
//
//   delete_range, trim   the time ranges
//   repair               the time ranges, the repair kind (16 bits)
//   corrupt              the time ranges, the corruption mode (one byte)
//   delete_columns       the column indexes (count, then 8 bytes each)
//   analyze              the column indexes (8 bytes each), the time ranges
//
// A time range is four LEB128 numbers (begin seconds and nanoseconds, end
// seconds and nanoseconds, each the 64-bit pattern); a list is a LEB128 count
// and its elements. Serializing never fails on content; running out of memory
// throws.

#include "serialization/interval_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/protocol/ts/table_description.hpp"
#include "serialization/read_view.hpp"
#include "time/interval.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <vector>

namespace yvo::protocol::ts {

// Column indexes as the ring-wide requests carry them: 64-bit words.
using column_words = std::vector<std::int64_t>;

struct delete_range
{
    static constexpr std::uint16_t number = 139;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::delete_range");

    // Views of the sender's bytes, copied once when the payload is joined.
    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
};

struct trim
{
    static constexpr std::uint16_t number = 147;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::trim");

    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
};

struct repair
{
    static constexpr std::uint16_t number = 190;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::repair");

    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
    // 0 or 1 for the statement's two forms; all bits set for any other.
    std::uint16_t repair = 0xFFFF;
};

// Asks a node to corrupt a table's stored data within ranges, for repair
// work; the mode is the cluster's.
struct corrupt
{
    static constexpr std::uint16_t number = 191;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::corrupt");

    boost::asio::const_buffer table;
    query::ast::table_info info;
    time::interval_list ranges;
    std::uint8_t mode = 0;
};

struct delete_columns
{
    static constexpr std::uint16_t number = 149;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::delete_columns");

    boost::asio::const_buffer table;
    query::ast::table_info info;
    // The indexes of the dropped columns.
    column_words columns;
};

struct analyze
{
    static constexpr std::uint16_t number = 143;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::analyze");

    boost::asio::const_buffer table;
    query::ast::table_info info;
    // Empty: every column.
    column_words columns;
    time::interval_list ranges;
};

serialized_payload serialize_as_payload(const delete_range & message);
serialized_payload serialize_as_payload(const trim & message);
serialized_payload serialize_as_payload(const repair & message);
serialized_payload serialize_as_payload(const corrupt & message);
serialized_payload serialize_as_payload(const delete_columns & message);
serialized_payload serialize_as_payload(const analyze & message);

} // namespace yvo::protocol::ts

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::delete_range, table, info, ranges)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::trim, table, info, ranges)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::repair, table, info, ranges, repair)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::corrupt, table, info, ranges, mode)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::delete_columns, table, info, columns)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::analyze, table, info, columns, ranges)
