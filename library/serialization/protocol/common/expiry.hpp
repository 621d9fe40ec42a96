#pragma once

// The two requests that change an entry's expiry. Both name the entry by its
// alias bytes (terminating zero included, owned by the sender); the node
// decides what a zero or negative time means, the client forwards it.

#include "serialization/byte_string_codec.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/timespec_codec.hpp"
#include "time/timespec.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <chrono>
#include <cstdint>

namespace yvo::protocol::common {

// Expires the entry at an absolute time: seconds, then nanoseconds, each the
// LEB128 of its 64-bit pattern.
struct expires_at
{
    static constexpr std::uint16_t number = 11;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::expires_at");

    boost::asio::const_buffer alias;
    yvo::timespec expiry;
};

// Expires the entry after a delay: the LEB128 of the count's 64-bit pattern.
struct expires_from_now
{
    static constexpr std::uint16_t number = 14;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::expires_from_now");

    boost::asio::const_buffer alias;
    std::chrono::milliseconds delay{0};
};

} // namespace yvo::protocol::common

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::expires_at, alias, expiry)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::expires_from_now, alias, delay)
