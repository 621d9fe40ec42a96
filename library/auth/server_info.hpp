#pragma once

#include "util/buffer.hpp"

#include <boost/system/error_code.hpp>

#include <string_view>

namespace yvo::auth {

// What a client knows of the cluster: its public key, empty until one is
// installed, then 32 bytes. Public data: not wiped.
struct server_info
{
    buffer public_key;

    // Reads a public key text ("P" and Base64) and makes it the cluster key;
    // crypto "invalid key" leaves the key as it was.
    boost::system::error_code set_public_key(std::string_view text);
};

// The process-wide cluster information without a cluster key.
const server_info & no_server_info() noexcept;

} // namespace yvo::auth
