#pragma once

#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol::ts {

// Asks the node that owns a table for the table's schema record.
struct get_columns
{
    static constexpr std::uint16_t number = 117;
    static constexpr std::uint8_t format = 2;
    static constexpr std::uint64_t kind = payload_kind("ts::get_columns");

    // The table name followed by its terminating zero (no bytes for an empty
    // name); the bytes belong to the sender.
    boost::asio::const_buffer table;
};

} // namespace yvo::protocol::ts

// After the header: the table as a byte string (LEB128 length, then the bytes).
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::get_columns, table)
