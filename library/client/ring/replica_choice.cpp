#include "client/ring/replica_choice.hpp"

#include "util/ip_score_computer.hpp"
#include "util/random_seed_sequence.hpp"

#include <algorithm>

namespace yvo::client {

replica_engine::replica_engine()
{
    random_seed_sequence seeds;
    engine_.seed(seeds);
}

std::uint32_t replica_engine::draw(std::uint32_t bound)
{
    std::uniform_int_distribution<std::uint32_t> distribution{0, bound};
    const std::lock_guard lock{lock_};
    return distribution(engine_);
}

namespace {

boost::system::error_code locked_lookup(node_client_ring_thread_safe & ring, const yvo::id & key,
                                        chord::carrier_type type, chord::node_info & node, bool force)
{
    const std::unique_lock lock{ring.mutex};
    return ring.find_successor(key, type, node, force);
}

} // namespace

boost::system::error_code rate_replicas(node_client_ring_thread_safe & ring, std::uint32_t replication_factor,
                                        const boost::asio::ip::address & local, const yvo::id & key,
                                        chord::carrier_type type, bool force, chord::detail::ratings & rated)
{
    const std::uint32_t limit = std::min(replication_factor, chord::detail::ratings::max_count);
    chord::node_info current;
    if (auto error = locked_lookup(ring, key, type, current, force)) return error;

    const util::ip_score_computer scorer{local};
    while (rated.count < chord::detail::ratings::max_count) {
        if (rated.count != 0 && current.reference == rated.nodes[0].reference) break;
        rated.nodes[rated.count] = current;
        rated.scores[rated.count] = static_cast<std::int32_t>(scorer(current.endpoint.address()));
        if (++rated.count >= limit) break;
        if (locked_lookup(ring, chord::successor_id(current.reference), type, current, force)) break;
    }
    return {};
}

const chord::node_info & choose_replica(const chord::detail::ratings & rated, replica_engine & engine)
{
    if (rated.count <= 1) return rated.nodes[0];
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < rated.count; ++i)
        total += static_cast<std::uint32_t>(rated.scores[i]);
    // All ratings 0 wrap the bound to the largest value: no replica can then
    // be drawn and the owner is kept.
    std::uint32_t draw = engine.draw(total - 1u);
    for (std::uint32_t i = 0; i < rated.count; ++i) {
        const auto score = static_cast<std::uint32_t>(rated.scores[i]);
        if (score > draw) return rated.nodes[i];
        draw -= score;
    }
    return rated.nodes[0];
}

} // namespace yvo::client
