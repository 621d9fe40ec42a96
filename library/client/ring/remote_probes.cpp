#include "client/ring/remote_probes.hpp"

#include "client/requests/reply_analysis.hpp"
#include "errors/map_error.hpp"
#include "log/emit.hpp"
#include "util/json/text.hpp"

#include <boost/json.hpp>

namespace yvo::client {

std::pair<yvo_error_t, yvo::id> is_remote_arc_empty(node_client_requests & requests,
                                                    const chord::endpoint & endpoint)
{
    chord::chord_message reply;
    const auto exchange = requests.send_request(endpoint, "ping node", chord::chord_request_ping{}, reply);
    if (exchange.error) return {map_error(exchange.error, yvo_e_origin_system_remote), {}};
    const auto * arc = std::get_if<chord::arc>(&reply);
    if (arc == nullptr)
        return {map_error(analyze_unexpected_chord_reply(reply).code, yvo_e_origin_system_remote), {}};
    const bool alone = arc->predecessor.reference == arc->center.reference &&
                       arc->center.reference == arc->successor.reference;
    return {yvo_e_ok, alone ? arc->center.reference : yvo::id{}};
}

std::pair<boost::system::error_code, std::string> config_lists_peers(std::string_view text, bool & listed)
{
    boost::json::value document;
    if (const auto [error, offset] = json::parse(text, document); error)
        return {error, fmt::format("{} at offset {}", error.message(), offset)};
    listed = false;
    const auto * local = document.is_object() ? document.as_object().if_contains("local") : nullptr;
    const auto * chord =
        local != nullptr && local->is_object() ? local->as_object().if_contains("chord") : nullptr;
    const auto * peers = chord != nullptr && chord->is_object()
                             ? chord->as_object().if_contains("bootstrapping_peers")
                             : nullptr;
    if (peers == nullptr) return {};
    if (!peers->is_array())
        return {make_error_code(boost::json::error::not_array),
                "local.chord.bootstrapping_peers is not a list"};
    listed = !peers->as_array().empty();
    return {};
}

std::pair<yvo_error_t, bool> is_remote_bootstrapping_peers_empty(node_client_requests & requests,
                                                                 const chord::endpoint & endpoint)
{
    chord::chord_message reply;
    const auto exchange =
        requests.send_request(endpoint, "node config", chord::chord_request_config{}, reply);
    if (exchange.error) return {map_error(exchange.error, yvo_e_origin_system_remote), false};
    const auto * result = std::get_if<protocol::result>(&reply);
    if (result == nullptr)
        return {map_error(analyze_unexpected_chord_reply(reply).code, yvo_e_origin_system_remote), false};
    if (result->error.failed()) return {map_error(result->error, yvo_e_origin_system_remote), false};
    if (result->content.size() == 0) return {yvo_e_invalid_protocol, false};

    bool listed = false;
    const std::string_view text{static_cast<const char *>(result->content.data()), result->content.size()};
    if (const auto [error, message] = config_lists_peers(text, listed); error) {
        log::emit(log::level::error, "cannot deserialize the JSON config received from the server: {}",
                  message);
        return {yvo_e_invalid_protocol, false};
    }
    return {yvo_e_ok, !listed};
}

} // namespace yvo::client
