#pragma once

// The raw-table requests: a table's stored chunks copied out of the cluster
// and back, opaque to the client. A table's alias travels with its
// terminating zero; an iteration is named by the uuid the client drew for it.

#include "serialization/bool_codec.hpp"
#include "serialization/buffer_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/uuid_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "util/buffer.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <vector>

namespace yvo::protocol::ts {

struct raw_table_get_keys
{
    static constexpr std::uint16_t number = 193;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::raw_table_get_keys");

    boost::asio::const_buffer alias;
    bool flag = false;
};

struct raw_table_data_iteration_begin
{
    static constexpr std::uint16_t number = 194;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::raw_table_data_iteration_begin");

    boost::asio::const_buffer alias;
    bool flag = false;
    yvo::uuid uuid;
    std::uint64_t parameter = 0;
};

struct raw_table_data_iteration_next
{
    static constexpr std::uint16_t number = 195;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::raw_table_data_iteration_next");

    yvo::uuid uuid;
};

// An absent chunk (null data) travels as an empty byte string.
struct raw_table_put_data
{
    static constexpr std::uint16_t number = 196;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::raw_table_put_data");

    boost::asio::const_buffer alias;
    bool flag = false;
    boost::asio::const_buffer data;
};

// The all-zero uuid closes every iteration of the node.
struct raw_table_data_iteration_close
{
    static constexpr std::uint16_t number = 197;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("ts::raw_table_data_iteration_close");

    yvo::uuid uuid;
};

} // namespace yvo::protocol::ts

namespace yvo::persistence {

// The meaning of a key type is the node's; the client passes it through.
enum class raw_table_key_type : std::uint8_t
{
};

// One key of a key listing: a type byte, the key bytes, and a number.
struct raw_table_key
{
    raw_table_key_type type{};
    yvo::buffer key;
    std::uint64_t number = 0;
};

using raw_table_key_list = std::vector<raw_table_key>;

} // namespace yvo::persistence

namespace yvo::serialization {
template <>
struct codec<persistence::raw_table_key_type> : detail::byte_enum_codec<persistence::raw_table_key_type>
{
};
} // namespace yvo::serialization

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::raw_table_get_keys, alias, flag)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::raw_table_data_iteration_begin, alias, flag, uuid, parameter)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::raw_table_data_iteration_next, uuid)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::raw_table_put_data, alias, flag, data)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::ts::raw_table_data_iteration_close, uuid)
BOOST_FUSION_ADAPT_STRUCT(yvo::persistence::raw_table_key, type, key, number)
