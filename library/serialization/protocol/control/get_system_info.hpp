#pragma once

#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol::control {

// Asks one node for one number about itself; the node answers in the
// result's `value`.
struct get_system_info
{
    static constexpr std::uint16_t number = 23;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::get_system_info");

    // A kernel::system_get_information kind.
    std::uint8_t information = 0;
};

} // namespace yvo::protocol::control

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::get_system_info, information)
