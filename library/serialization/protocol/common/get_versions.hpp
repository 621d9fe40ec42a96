#pragma once

#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/kernel/packaged_entry.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol::common {

// Names an entry and a list of version descriptions; the node answers with
// the entry's whole stored package. The full-entry fetch sends an empty list.
struct get_versions
{
    static constexpr std::uint16_t number = 7;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::get_versions");

    // The name followed by its terminating zero (no bytes for an empty name);
    // the bytes belong to the sender.
    boost::asio::const_buffer alias;
    kernel::version_list versions;
};

} // namespace yvo::protocol::common

// The alias as a byte string, then the count and the version records.
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::get_versions, alias, versions)
