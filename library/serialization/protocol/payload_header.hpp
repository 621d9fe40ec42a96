#pragma once

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol {

// The first three bytes of every request payload: the message number (u16
// little-endian) and the one-byte version that each message fixes (0 for many
// messages, for example 1 for get_range and 2 for get_columns).
struct payload_header
{
    std::uint16_t number = 0;
    std::uint8_t version = 0;
};

} // namespace yvo::protocol

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::payload_header, number, version)
