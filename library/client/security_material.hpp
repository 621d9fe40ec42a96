#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::client {

struct security_material
{
    std::string user_name;
    std::vector<std::uint8_t> cluster_public_key;
    bool user_key_loaded = false;

    bool has_cluster_key() const noexcept { return !cluster_public_key.empty(); }
    bool has_user() const noexcept { return !user_name.empty() && user_key_loaded; }
};

} // namespace yvo::client
