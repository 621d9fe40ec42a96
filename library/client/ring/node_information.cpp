#include "client/ring/node_information.hpp"

#include "client/requests/node_exchange.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/map_error.hpp"
#include "log/emit.hpp"
#include "network/endpoint.hpp"

#include <shared_mutex>

namespace yvo::client {

yvo_error_t map_error_remote(const boost::system::error_code & error) noexcept
{
    return map_error(error, yvo_e_origin_system_remote);
}

std::pair<yvo_error_t, chord::node_info> first_cached_node(node_client_ring_thread_safe & ring)
{
    const std::shared_lock lock{ring.mutex};
    if (ring.map.arcs.empty()) return {yvo_e_internal_local, {}};
    return {yvo_e_ok, ring.map.arcs.front().center};
}

yvo_error_t sum_async_queue_lengths(node_client_requests & requests, const chord::map & map,
                                    std::uint64_t & length)
{
    length = 0;
    for (const auto & node : map.list_nodes()) {
        std::uint64_t node_length = 0;
        if (auto error = requests.get_async_pipelines_queue_length(node, node_length))
            return map_error_remote(error);
        length += node_length;
    }
    return yvo_e_ok;
}

namespace {

// A stamp names a transaction: it needs a time and an id.
bool valid_stamp(const yvo::uuid & stamp) noexcept
{
    return (stamp.time.tv_sec != 0 || stamp.time.tv_nsec != 0) && !stamp.id.is_null();
}

} // namespace

std::pair<yvo_error_t, yvo::uuid> generate_timestamp(node_client_requests & requests,
                                                     node_client_ring_thread_safe & ring,
                                                     const chord::node_info & node)
{
    chord::chord_message reply;
    const auto exchange = exchange_with_node(requests, ring, node, chord::chord_request_timestamp{}, reply);
    if (exchange.error) {
        log::emit(log::level::error, "cannot generate timestamp using node {}: {}",
                  boost::asio::ip::to_string(node.endpoint), exchange.error.message());
        return {map_error(exchange.error, yvo_e_origin_system_local), {}};
    }
    if (const auto * stamp = std::get_if<yvo::uuid>(&reply)) {
        if (valid_stamp(*stamp)) return {yvo_e_ok, *stamp};
        return {yvo_e_invalid_reply, {}};
    }
    return {analyze_unexpected_chord_reply(reply).error, {}};
}

} // namespace yvo::client
