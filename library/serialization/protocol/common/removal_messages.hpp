#pragma once

// The requests that take one entry out of the cluster, besides the plain
// removal (entry_messages.hpp). Each names the entry by its alias bytes
// (terminating zero included, owned by the sender). The expected entry type
// travels as one byte; 255 accepts any type.

#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol::common {

// Asks for the stored type of an entry before removing it. Its kind keeps it
// out of a transaction's commit set: it changes nothing.
using get_type_for_removal = name_message<message_id<46, payload_kind("common::get_type_for_removal")>>;

// Removes the entry and answers with the content it had.
using get_and_remove = name_byte_message<message_id<4, payload_kind("common::get_and_remove")>>;

// Removes the entry only when its content equals the comparand; the node
// compares. The comparand's bytes travel as given, with no zero added.
struct remove_if
{
    static constexpr std::uint16_t number = 13;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::remove_if");

    boost::asio::const_buffer name;
    boost::asio::const_buffer comparand;
    std::uint8_t entry_type = 0;
};

} // namespace yvo::protocol::common

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::remove_if, name, comparand, entry_type)
