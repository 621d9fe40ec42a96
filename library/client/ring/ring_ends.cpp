#include "client/ring/ring_ends.hpp"

#include "client/requests/node_client_requests.hpp"
#include "client/ring/node_info_text.hpp"
#include "errors/failure_classes.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <mutex>

namespace yvo::client {

namespace {

// Asks a node for its arc; a node found down is forgotten. The ring's lock
// must not be held: forgetting takes it.
yvo_error_t ask_arc(node_client_ring_thread_safe & ring, const chord::node_info & node, chord::arc & arc)
{
    if (ring.requests == nullptr) return yvo_e_not_connected;
    const auto error = ring.requests->get_node_arc(node.endpoint, arc);
    if (error && is_node_down(error)) ring.invalidate_node(node.reference);
    return map_error(error, yvo_e_origin_system_local);
}

constexpr yvo::id all_ones{~0ull, ~0ull, ~0ull, ~0ull};

} // namespace

yvo_error_t get_first_node(node_client_ring_thread_safe & ring, chord::arc & arc)
{
    chord::node_info first;
    {
        const std::unique_lock lock{ring.mutex};
        if (auto error = ring.find_successor(all_ones, chord::carrier_type::none, first, true))
            return map_error(error, yvo_e_origin_system_local);
    }
    return ask_arc(ring, first, arc);
}

yvo_error_t get_last_node(node_client_ring_thread_safe & ring, chord::arc & arc)
{
    chord::arc first;
    if (const yvo_error_t result = get_first_node(ring, first); is_failure(result)) return result;
    chord::arc last;
    if (const yvo_error_t result = ask_arc(ring, first.predecessor, last); is_failure(result)) return result;
    if (!last.valid()) {
        log::emit(log::level::error, "could not get the node arc for {}", first.predecessor);
        return yvo_e_unstable_cluster;
    }
    ring.set_node(last);
    arc = last;
    return yvo_e_ok;
}

} // namespace yvo::client
