#pragma once

// More clients of a round of the clients road, as a loader of several
// threads is: eight threads of this process, each on a handle of its own,
// push into the round's table (deduplicating batches in the fast and the
// transactional modes, dropping or upserting, at times of their own; fast,
// transactional and asynchronous ones of shared rows), some of their pushes
// before and during the changing handle's changes and the others once it
// answered its last: a push that starts after a change ended is taken as
// any push. They are drawn with chances of their own, so that the road's
// other draws stay those of the rounds before them.

#include "soak/clients/client_steps.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvo::soak {

inline constexpr std::size_t pushers_per_round = 8;

struct round_table;

struct pusher_steps
{
    // Its client number in the model and in the rows' keys.
    int client = 0;
    std::vector<client_step> steps;
    // Steps [after, size) start once the changing handle answered its last
    // change.
    std::size_t after = 0;
};

// None in some rounds.
std::vector<pusher_steps> draw_pushers(std::uint64_t seed, std::uint64_t round, const round_table & table);

} // namespace yvo::soak
