#pragma once

// The question of SHOW USERS: every node answers with its own user list
// (the records and their wire form are in auth/user_list_codec.hpp).

#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::protocol::control {

struct get_users_info
{
    static constexpr std::uint16_t number = 48;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::get_users_info");

    // Ascending byte order, no duplicates; none asks for every user.
    std::vector<std::string> user_names;
};

} // namespace yvo::protocol::control

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::get_users_info, user_names)
