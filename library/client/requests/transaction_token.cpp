#include "client/requests/transaction_token.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/error_string.hpp"
#include "log/emit.hpp"
#include "network/endpoint.hpp"

#include <mutex>

namespace yvo::client {

yvo_error_t transaction_token::initialize(node_client_base & handle, const yvo::id & id, ring_mapping mapping,
                                          uuid_generation generation)
{
    std::pair<yvo_error_t, chord::map> fetched;
    {
        const std::unique_lock lock{handle.ring().mutex};
        fetched = handle.fetch_map(mapping == ring_mapping::fresh);
    }
    ring = std::move(fetched.second);
    if (fetched.first != yvo_e_ok) return fetched.first;
    if (ring.arcs.empty()) {
        log::emit(log::level::error, "could not determine any node in cluster, ring size: {}", 0);
        return yvo_e_unstable_cluster;
    }
    node = ring.arcs.front().center;

    const auto owner = ring.find_successor(id);
    if (owner == ring.arcs.end()) {
        log::emit(log::level::error, "could not find successor for {} while building a transaction token",
                  yvo::to_string(id));
        return yvo_e_unstable_cluster;
    }
    if (generation != uuid_generation::generate) return yvo_e_ok;

    const auto [code, identity] = handle.generate_timestamp(owner->center);
    if (code != yvo_e_ok) {
        log::emit(log::level::error, "could not generate timestamp with node {}: {}",
                  boost::asio::ip::to_string(owner->center.endpoint), error_string(code));
        return code;
    }
    uuid = identity;
    return yvo_e_ok;
}

} // namespace yvo::client
