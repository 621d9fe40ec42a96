#pragma once

#include "client/ring/node_client_ring.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace yvo::chord::detail {

// The replicas of one entry, owner first, with their closeness ratings.
struct ratings
{
    static constexpr std::uint32_t max_count = 5;

    std::array<node_info, max_count> nodes;
    std::array<std::int32_t, max_count> scores{};
    std::uint32_t count = 0;
};

} // namespace yvo::chord::detail

namespace yvo::client {

// The draws of replica choice: a minimal-standard engine seeded once from the
// system's random device. Request threads share it.
class replica_engine
{
  public:
    replica_engine();

    // Uniform over 0 to `bound`, both included.
    std::uint32_t draw(std::uint32_t bound);

  private:
    std::mutex lock_;
    std::minstd_rand engine_;
};

// Rates the owner of `key` and up to min(replication factor, 5) - 1 of its
// successors by the closeness of their addresses to `local`. Takes the
// ring's lock around each lookup. A failed first lookup is returned; a later
// one ends the walk with what was rated.
boost::system::error_code rate_replicas(node_client_ring_thread_safe & ring, std::uint32_t replication_factor,
                                        const boost::asio::ip::address & local, const yvo::id & key,
                                        chord::carrier_type type, bool force, chord::detail::ratings & rated);

// The replica a rating-weighted draw picks; the owner when the ratings sum to
// nothing.
const chord::node_info & choose_replica(const chord::detail::ratings & rated, replica_engine & engine);

} // namespace yvo::client
