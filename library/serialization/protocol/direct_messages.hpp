#pragma once

// The requests sent straight to one node by its endpoint: single entries the
// node stores, its aliases by affix, and its backups. Aliases carry their
// terminating zero; the other texts do not.

#include "serialization/bool_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol::direct {

using bytes = boost::asio::const_buffer;

struct get : message_id<170, payload_kind("direct::get")>
{
    bytes alias;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint8_t entry_type = 0;
};

struct get_by_affix : message_id<171, payload_kind("direct::get_by_affix")>
{
    bytes affix;
    std::uint8_t affix_type = 1;
    std::uint64_t reserved = 0;
    std::uint64_t max_count = 0;
};

struct backup : message_id<172, payload_kind("direct::backup")>
{
    bytes directory;
    std::uint64_t options = 0;
    std::uint32_t increments_limit = 0;
};

// An alias and a signed value, 8 bytes little-endian.
template <typename Id> struct integer_message : Id
{
    bytes alias;
    std::int64_t value = 0;
};
using int_put = integer_message<message_id<173, payload_kind("direct::int_put")>>;
using int_update = integer_message<message_id<174, payload_kind("direct::int_update")>>;
using int_add = integer_message<message_id<175, payload_kind("direct::int_add")>>;

struct remove : message_id<176, payload_kind("direct::remove")>
{
    bytes alias;
};

template <typename Id> struct blob_message : Id
{
    bytes alias;
    bytes content;
};
using blob_put = blob_message<message_id<177, payload_kind("direct::blob_put")>>;
using blob_update = blob_message<message_id<178, payload_kind("direct::blob_update")>>;

struct backup_s3 : message_id<179, payload_kind("direct::backup_s3")>
{
    bytes bucket;
    bytes path_prefix;
    bytes region;
    std::uint32_t count = 1;
    bool flag = false;
};

struct backup_s3_progress : message_id<180, payload_kind("direct::backup_s3_progress")>
{
};
struct backup_progress : message_id<181, payload_kind("direct::backup_progress")>
{
};
struct backup_abort : message_id<182, payload_kind("direct::backup_abort")>
{
};

} // namespace yvo::protocol::direct

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::direct::get, alias, offset, size, entry_type)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::direct::get_by_affix, affix, affix_type, reserved, max_count)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::direct::backup, directory, options, increments_limit)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::direct::integer_message)(Id), alias, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::direct::remove, alias)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::direct::blob_message)(Id), alias, content)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::direct::backup_s3, bucket, path_prefix, region, count, flag)
