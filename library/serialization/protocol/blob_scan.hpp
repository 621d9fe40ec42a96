#pragma once

// The search of blob contents on one node: a plain pattern or a regular
// expression, and the number of aliases still wanted (sent as the 64-bit
// pattern of a signed count). The reply holds a list of search results.

#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol::blob {

enum class pattern_type : std::uint8_t
{
    plain = 0,
    regex = 1,
};

struct scan
{
    static constexpr std::uint16_t number = 35;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("blob::scan");

    boost::asio::const_buffer pattern;
    std::uint64_t max_count = 0;
    std::uint8_t type = 0;
};

} // namespace yvo::protocol::blob

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::blob::scan, pattern, max_count, type)
