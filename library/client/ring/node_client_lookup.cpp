#include "client/handle/node_client_base.hpp"
#include "client/requests/node_client_requests.hpp"
#include "client/requests/node_exchange.hpp"
#include "client/requests/refused_requests.hpp"
#include "errors/failure_classes.hpp"
#include "errors/map_error.hpp"

#include <cerrno>
#include <mutex>
#include <shared_mutex>

namespace yvo::client {

namespace {

boost::system::error_code no_sender() noexcept
{
    return {ENOTCONN, boost::system::generic_category()};
}

} // namespace

std::shared_ptr<node_client_requests> node_client_base::current_sender()
{
    // Tests replace the sender; readers take the ring's lock to see it whole.
    const std::shared_lock lock{ring_.mutex};
    return requests_;
}

boost::system::error_code node_client_base::find_successor(const yvo::id & key, chord::carrier_type type,
                                                           chord::node_info & node, bool force)
{
    const std::unique_lock lock{ring_.mutex};
    return ring_.find_successor(key, type, node, force);
}

boost::system::error_code node_client_base::rate_replicas(const yvo::id & key, chord::carrier_type type,
                                                          bool force, chord::detail::ratings & rated)
{
    const auto sender = current_sender();
    const auto local = sender != nullptr ? sender->local_endpoint().address() : chord::endpoint{}.address();
    return client::rate_replicas(ring_, replication_factor(), local, key, type, force, rated);
}

boost::system::error_code node_client_base::find_best_replica(const yvo::id & key, chord::carrier_type type,
                                                              chord::node_info & node, bool force)
{
    chord::detail::ratings rated;
    if (auto error = rate_replicas(key, type, force, rated)) return error;
    node = choose_replica(rated, replica_engine_);
    return {};
}

operation_result node_client_base::send_request(const chord::node_info & node,
                                                const chord::chord_message & request,
                                                chord::chord_message & reply)
{
    const auto sender = current_sender();
    if (sender == nullptr) return {no_sender(), {}};
    auto outcome = exchange_with_node(*sender, ring_, node, request, reply);
    if (const auto & refused = current_refused_requests(); refused && !outcome.error.failed())
        note_refused_requests(*refused, request, reply);
    return outcome;
}

void node_client_base::send_requests(std::span<const chord::node_info> nodes,
                                     std::span<network::fanned_request> exchanges)
{
    const auto sender = current_sender();
    if (sender == nullptr) {
        for (auto & exchange : exchanges)
            exchange.result = {no_sender(), {}};
        return;
    }
    exchange_with_nodes(*sender, ring_, nodes, exchanges);
    if (const auto & refused = current_refused_requests())
        for (const auto & exchange : exchanges)
            if (!exchange.result.error.failed())
                note_refused_requests(*refused, *exchange.request, *exchange.reply);
}

yvo_error_t node_client_base::get_node_arc(const chord::node_info & node, chord::arc & arc)
{
    const auto sender = current_sender();
    if (sender == nullptr) return yvo_e_not_connected;
    const auto error = sender->get_node_arc(node.endpoint, arc);
    if (error && is_node_down(error)) ring_.invalidate_node(node.reference);
    return map_error(error, yvo_e_origin_system_local);
}

yvo_error_t node_client_base::get_node_arc(const chord::endpoint & endpoint, chord::arc & arc)
{
    if (!valid()) return yvo_e_invalid_handle;
    const auto sender = current_sender();
    if (sender == nullptr) return yvo_e_not_connected;
    return map_error(sender->get_node_arc(endpoint, arc), yvo_e_origin_system_local);
}

} // namespace yvo::client
