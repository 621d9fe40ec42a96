#include "client/handle/read_attempt_scope.hpp"
#include "client/requests/late_exchange_note.hpp"
#include "client/requests/node_client_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/ring/node_client_ring.hpp"
#include "client/ring/remote_probes.hpp"
#include "errors/chord_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <set>
#include <vector>

namespace yvo::client {

namespace {

// The lowest bit of a carrier type asks for any node rather than the owner.
bool any_node(chord::carrier_type type) noexcept
{
    return (static_cast<std::uint16_t>(type) & 1u) != 0;
}

boost::system::error_code unstable_ring_code() noexcept
{
    return make_error_code(chord::error::unstable_ring);
}

} // namespace

boost::system::error_code node_client_ring::find_successor(const yvo::id & key, chord::carrier_type type,
                                                           chord::node_info & node, bool force)
{
    if (!force) {
        if (any_node(type) && !map.arcs.empty()) {
            node = map.arcs.front().center;
            return {};
        }
        if (const auto owner = map.find_successor(key); owner != map.arcs.end()) {
            node = owner->center;
            return {};
        }
    }
    if (!single_node_id.is_null()) {
        node = chord::node_info{single_node_id, endpoints.empty() ? chord::endpoint{} : *endpoints.begin()};
        map.arcs.clear();
        map.insert_or_replace(chord::arc{node, node, node});
        return {};
    }
    return find_successor_remote(key, node);
}

boost::system::error_code node_client_ring::find_successor_remote(const yvo::id & key,
                                                                  chord::node_info & node)
{
    // Before the first connection there is nobody to ask; that is a failure,
    // not an empty answer.
    boost::system::error_code last{ENOTCONN, boost::system::generic_category()};
    if (requests == nullptr) return last;

    std::vector<chord::endpoint> order;
    order.reserve(endpoints.size());
    std::ranges::copy_if(endpoints, std::back_inserter(order), [&](const chord::endpoint & endpoint) {
        return !late_endpoints_.contains(endpoint);
    });
    std::ranges::copy_if(endpoints, std::back_inserter(order), [&](const chord::endpoint & endpoint) {
        return late_endpoints_.contains(endpoint);
    });
    chord::chord_message reply;
    bool answered = false;
    for (const auto & endpoint : order) {
        reply = chord::chord_message{};
        const auto exchange = requests->send_request(endpoint, "find successor",
                                                     chord::chord_request_get_successor_of{key}, reply);
        last = exchange.error;
        if (!last) {
            late_endpoints_.erase(endpoint);
            answered = true;
            break;
        }
        if (read_attempt_scope::is_time_out(last)) late_endpoints_.insert(endpoint);
        note_late_exchange(endpoint, last);
        // Within a read's attempt the read is sent again whole
        // (handle/read_attempt_scope.hpp).
        if (read_attempt_scope::ends_step(last)) return last;
    }
    if (!answered) return last;

    const auto * arc = std::get_if<chord::arc>(&reply);
    if (arc == nullptr) return analyze_unexpected_chord_reply(reply).code;
    if (!arc->valid() || !chord::covers(*arc, key)) return unstable_ring_code();
    node = arc->center;
    map.insert_or_replace(*arc);
    endpoints.insert(arc->center.endpoint);
    return {};
}

boost::system::error_code node_client_ring::find_predecessor(const yvo::id & key, chord::carrier_type type,
                                                             chord::node_info & node, bool force)
{
    if (force) return unstable_ring_code();
    if (any_node(type)) {
        if (map.arcs.empty()) return unstable_ring_code();
        node = map.arcs.front().center;
        return {};
    }
    const auto owner = map.find_successor(key);
    if (owner == map.arcs.end()) return unstable_ring_code();
    node = (owner == map.arcs.begin() ? std::prev(map.arcs.end()) : std::prev(owner))->center;
    return {};
}

yvo_error_t node_client_ring::move_to_successor(chord::node_info & node)
{
    return map_error(
        find_successor(chord::successor_id(node.reference), chord::carrier_type::none, node, true),
        yvo_e_origin_system_local);
}

yvo_error_t node_client_ring::traverse_ring()
{
    chord::node_info node;
    std::set<yvo::id> visited{node.reference};
    for (;;) {
        const yvo_error_t result = move_to_successor(node);
        if (is_failure(result)) return result;
        if (!visited.insert(node.reference).second) break;
    }
    if (map.complete())
        for (const auto & arc : map.arcs)
            nodes_found_.insert(arc.center.reference);
    return yvo_e_ok;
}

yvo_error_t node_client_ring::walk_ring()
{
    if (const yvo_error_t result = traverse_ring(); result != yvo_e_ok) return result;
    if (map.complete()) return yvo_e_ok;
    map.arcs.clear();
    log::emit(log::level::error, "could not traverse the cluster ring");
    return yvo_e_unstable_cluster;
}

bool node_client_ring::lacks_a_node_found_before() const
{
    if (nodes_found_.size() <= map.arcs.size()) return false;
    return std::ranges::any_of(nodes_found_, [&](const yvo::id & node) {
        const auto owner = map.find_successor(node);
        return owner == map.arcs.end() || owner->center.reference != node;
    });
}

std::pair<yvo_error_t, chord::map> node_client_ring::fetch_map(bool force)
{
    if (!force && map.complete() && !lacks_a_node_found_before()) return {yvo_e_ok, map};
    const yvo_error_t result = walk_ring();
    return {result, map};
}

yvo_error_t node_client_ring::fetch_map_remote()
{
    return walk_ring();
}

std::pair<yvo_error_t, yvo::id> node_client_ring::is_remote_cluster_single_node()
{
    if (endpoints.size() != 1 || requests == nullptr) return {yvo_e_ok, {}};
    const auto & endpoint = *endpoints.begin();
    const auto [arc_error, lone] = is_remote_arc_empty(*requests, endpoint);
    if (is_failure(arc_error) || lone.is_null()) return {arc_error, {}};
    const auto [peers_error, no_peers] = is_remote_bootstrapping_peers_empty(*requests, endpoint);
    if (is_failure(peers_error) || !no_peers) return {peers_error, {}};
    return {yvo_e_ok, lone};
}

yvo_error_t node_client_ring::connect(const endpoint_set & seeds)
{
    // Connected again to the same cluster (its seeds among the endpoints
    // known), the handle keeps the nodes it found: a node away now is
    // still looked for.
    if (!std::ranges::includes(endpoints, seeds, endpoints.key_comp())) nodes_found_.clear();
    endpoints = seeds;
    single_node_id = yvo::id{};
    if (endpoints.size() == 1) {
        const auto [error, lone] = is_remote_cluster_single_node();
        if (is_failure(error)) return error;
        single_node_id = lone;
    }
    const yvo_error_t result = traverse_ring();
    if (result == yvo_e_unstable_cluster) {
        log::emit(log::level::warning, "connecting to unstable cluster");
        return yvo_e_ok;
    }
    return result;
}

yvo_error_t node_client_ring::connect_to_any_endpoint()
{
    if (endpoints.empty()) return yvo_e_invalid_argument;
    if (requests == nullptr) return yvo_e_not_connected;
    yvo_error_t result = yvo_e_ok;
    for (const auto & endpoint : endpoints) {
        chord::arc arc;
        result = map_error(requests->get_node_arc(endpoint, arc), yvo_e_origin_system_local);
        if (is_failure(result)) continue;
        map.insert_or_replace(arc);
        return result;
    }
    return result;
}

} // namespace yvo::client
