#include "client/requests/state_change_units.hpp"

#include "errors/chord_error.hpp"

#include <algorithm>

namespace yvo::client {

boost::system::error_code cut_state_change_units(const chord::map & ring,
                                                 std::span<const participant> participants,
                                                 std::uint64_t load, state_change_units & units)
{
    units.clear();
    if (!ring.complete()) return make_error_code(chord::error::unstable_ring);
    const std::uint64_t most = std::max<std::uint64_t>(load, 1);
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const auto owner = ring.find_successor(participants[i].id);
        if (owner == ring.arcs.end()) return make_error_code(chord::error::unstable_ring);
        const auto & node = owner->center.reference;
        // Sorted ids meet each arc's owner in one run (the arc through zero
        // in two).
        if (units.empty() || units.back().node != node || units.back().count >= most)
            units.push_back({node, static_cast<std::uint32_t>(i), 0});
        ++units.back().count;
    }
    return {};
}

} // namespace yvo::client
