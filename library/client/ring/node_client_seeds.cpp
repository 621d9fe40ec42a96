#include "client/handle/node_client_base.hpp"

#include <mutex>

namespace yvo::client {

yvo_error_t node_client_base::connect_to_seeds()
{
    endpoint_set seeds;
    {
        const std::lock_guard lock{seeds_lock_};
        seeds = seed_endpoints_;
    }
    if (seeds.empty()) return yvo_e_not_connected;
    return connect(seeds);
}

} // namespace yvo::client
