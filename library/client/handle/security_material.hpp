#pragma once

#include "auth/key_exchange.hpp"
#include "auth/server_info.hpp"

namespace yvo::client {

// What the handle's connections prove themselves with: the user (name and
// key pair, plus the handle's own key-exchange pair) and the cluster's key.
struct security_material
{
    auth::key_exchange<auth::client_peer> exchange;
    auth::server_info server;

    bool has_cluster_key() const noexcept { return !server.public_key.empty(); }
    bool has_user() const noexcept
    {
        return !exchange.user_name.empty() && exchange.user_keys.secret_key.filled;
    }
};

} // namespace yvo::client
