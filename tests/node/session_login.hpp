#pragma once

// Who a session of a secured node logged in as: the name its handshake gave
// and the public key the handshake proved the client holds the secret of.

#include "crypto/key_pair.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace yvo::test_node {

struct session_login
{
    std::string name;
    std::array<std::uint8_t, crypto::key_bytes> public_key{};
};

} // namespace yvo::test_node
