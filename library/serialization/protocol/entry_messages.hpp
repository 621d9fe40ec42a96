#pragma once

// The single-entry request messages that batches of operations carry. Every
// message starts with the entry's name as a byte string (the name's bytes and
// its terminating zero, the length counting the zero); the fields after it
// are fixed per message shape. The bytes of names and contents belong to the
// sender until the message is serialized.

#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "time/timespec.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol {

// The number and payload kind of one message; every message here has format 0.
template <std::uint16_t Number, std::uint64_t Kind> struct message_id
{
    static constexpr std::uint16_t number = Number;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = Kind;
};

// The name alone (metadata, trim, tag root and leaf).
template <typename Id> struct name_message : Id
{
    boost::asio::const_buffer name;
};

// The name and one byte: an entry type, a removal mode or a transition.
template <typename Id> struct name_byte_message : Id
{
    boost::asio::const_buffer name;
    std::uint8_t byte = 0;
};

// A read: offset and size as LEB128 (size 0 for all), then the entry type.
template <typename Id> struct get_message : Id
{
    boost::asio::const_buffer name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint8_t entry_type = 0;
};

// The expiry an add message carries: the entry keeps the one it has.
inline constexpr yvo::timespec keep_expiry{0, -1};

// A put, update or add: the value (8-byte integer or double, timespec or byte
// string), then the expiry as a timespec.
template <typename Id, typename Value> struct value_message : Id
{
    boost::asio::const_buffer name;
    Value value{};
    yvo::timespec expiry;
};

template <typename Id> struct get_and_update_message : Id
{
    boost::asio::const_buffer name;
    boost::asio::const_buffer new_content;
    std::uint8_t entry_type = 0;
    yvo::timespec expiry;
};

template <typename Id> struct compare_and_swap_message : Id
{
    boost::asio::const_buffer name;
    boost::asio::const_buffer new_content;
    boost::asio::const_buffer comparand;
    yvo::timespec expiry;
};

using bytes = boost::asio::const_buffer;

namespace common {
using get = get_message<message_id<1, payload_kind("common::get")>>;
using get_metadata = name_message<message_id<2, payload_kind("common::get_metadata")>>;
using set_transaction_state = name_byte_message<message_id<8, payload_kind("common::set_transaction_state")>>;
using remove = name_byte_message<message_id<12, payload_kind("common::remove")>>;
using remove_by_affix = name_byte_message<message_id<183, payload_kind("common::remove_by_affix")>>;
using trim_entry = name_message<message_id<184, payload_kind("common::trim_entry")>>;
} // namespace common

namespace blob {
using put = value_message<message_id<30, payload_kind("blob::put")>, bytes>;
using update = value_message<message_id<31, payload_kind("blob::update")>, bytes>;
using get_and_update = get_and_update_message<message_id<32, payload_kind("blob::get_and_update")>>;
using compare_and_swap = compare_and_swap_message<message_id<34, payload_kind("blob::compare_and_swap")>>;
} // namespace blob

namespace double_ {
using put = value_message<message_id<60, payload_kind("double_::put")>, double>;
using update = value_message<message_id<61, payload_kind("double_::update")>, double>;
using add = value_message<message_id<62, payload_kind("double_::add")>, double>;
} // namespace double_

namespace timestamp {
using put = value_message<message_id<65, payload_kind("timestamp::put")>, yvo::timespec>;
using update = value_message<message_id<66, payload_kind("timestamp::update")>, yvo::timespec>;
using add = value_message<message_id<67, payload_kind("timestamp::add")>, yvo::timespec>;
} // namespace timestamp

namespace integer {
using put = value_message<message_id<70, payload_kind("integer::put")>, std::int64_t>;
using update = value_message<message_id<71, payload_kind("integer::update")>, std::int64_t>;
using add = value_message<message_id<72, payload_kind("integer::add")>, std::int64_t>;
} // namespace integer

namespace tag {
using root_insert = name_message<message_id<90, payload_kind("tag::root_insert")>>;
using leaf_insert = name_message<message_id<91, payload_kind("tag::leaf_insert")>>;
} // namespace tag

namespace string {
using put = value_message<message_id<160, payload_kind("string::put")>, bytes>;
using update = value_message<message_id<161, payload_kind("string::update")>, bytes>;
using get_and_update = get_and_update_message<message_id<162, payload_kind("string::get_and_update")>>;
using compare_and_swap = compare_and_swap_message<message_id<164, payload_kind("string::compare_and_swap")>>;
} // namespace string

// The state changes a transaction sends to its participants.
enum class transaction_transition : std::uint8_t
{
    precommit = 1,
    commit = 2,
    rollback = 3,
    direct_commit = 4,
};

} // namespace yvo::protocol

BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::name_message)(Id), name)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::name_byte_message)(Id), name, byte)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::get_message)(Id), name, offset, size, entry_type)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id)(Value), (yvo::protocol::value_message)(Id)(Value), name, value, expiry)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::get_and_update_message)(Id), name, new_content,
                              entry_type, expiry)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::compare_and_swap_message)(Id), name, new_content,
                              comparand, expiry)
