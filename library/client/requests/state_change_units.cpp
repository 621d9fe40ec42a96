#include "client/requests/state_change_units.hpp"

#include "errors/chord_error.hpp"

#include <limits>

namespace yvo::client {

boost::system::error_code cut_state_change_units(const chord::map & ring,
                                                 std::span<const participant> participants,
                                                 std::uint64_t load, state_change_units & units)
{
    units.clear();
    if (!ring.complete()) return make_error_code(chord::error::unstable_ring);
    // A load of 0 is no limit: one unit for each run of a node's participants.
    const std::uint64_t most = load == 0 ? std::numeric_limits<std::uint64_t>::max() : load;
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
