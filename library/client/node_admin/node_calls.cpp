#include "client/node_admin/node_calls.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/node_admin/node_documents.hpp"
#include "client/node_admin/status_reply.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/chord_error.hpp"
#include "errors/map_error.hpp"
#include "network/endpoint.hpp"
#include "serialization/protocol/control/admin_messages.hpp"
#include "util/json/text.hpp"

#include <boost/json/object.hpp>
#include <fmt/format.h>
#include <sodium.h>

#include <string>
#include <string_view>
#include <utility>

namespace yvo::client {

namespace {

// The carrier type that addresses a node directly, whoever owns the target.
constexpr auto node_direct_carrier = static_cast<chord::carrier_type>(0x0A);

std::string_view content_text(const protocol::result & result)
{
    return {static_cast<const char *>(result.content.data()), result.content.size()};
}

// A reply about a request that returns nothing: the node's failure (remote
// origin), content where none is due, or success.
yvo_error_t treat_bare_result(node_client_base & handle, const protocol::result & result)
{
    yvo::uuid ignored;
    return node_treat_reply{handle.perf(), ignored}(result).error;
}

outcome judged_node_call(const chord::endpoint & endpoint, const change_words & change, yvo_error_t code)
{
    if (!answer_unknown(code)) return outcome_of(code);
    return outcome::may_have(lost_answer_note(boost::asio::ip::to_string(endpoint), change, code));
}

// The node at `endpoint` as it describes itself: its id and the endpoint
// it reports, which may differ from the one given.
yvo_error_t ask_center(node_client_base & handle, const chord::endpoint & endpoint, chord::node_info & center)
{
    chord::arc arc;
    const yvo_error_t asked = handle.get_node_arc(endpoint, arc);
    if (asked == yvo_e_ok) center = arc.center;
    return asked;
}

// One exchange with a node; a failed send is a local failure. The reply's
// content views the received bytes, which `received` holds: it must outlive
// every read of the reply.
yvo_error_t exchange_with(node_client_base & handle, const chord::node_info & node,
                          const chord::chord_message & request, chord::chord_message & reply,
                          shared_buffer & received)
{
    auto sent = handle.send_request(node, request, reply);
    received = std::move(sent.data);
    return map_error(sent.error, yvo_e_origin_system_local);
}

// One carrier request to `node` with the handle's user properties, whoever
// owns `target`; `treat` reads the node's carrier reply and gives the code.
template <typename Message, typename Treat>
yvo_error_t exchange_carrier(node_client_base & handle, const chord::node_info & node, const yvo::id & target,
                             const Message & message, chord::carrier_type type, Treat && treat)
{
    const auto properties = handle.properties().snapshot();
    auto [built, request, owner] = make_carrier_request(target, message, properties, 0, yvo::uuid{}, type);
    if (built.failed()) return map_error(built, yvo_e_origin_system_local);
    chord::chord_message reply;
    shared_buffer received;
    if (const yvo_error_t sent =
            exchange_with(handle, node, chord::chord_message{std::move(request)}, reply, received))
        return sent;
    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) return analyze_unexpected_chord_reply(reply).error;
    return treat(*carried);
}

boost::json::object node_object(const chord::node_info & node)
{
    boost::json::object object;
    object["reference"] = yvo::to_string(node.reference);
    object["endpoint"] = boost::asio::ip::to_string(node.endpoint);
    return object;
}

} // namespace

std::string topology_document(const chord::arc & arc)
{
    boost::json::object document;
    document["predecessor"] = node_object(arc.predecessor);
    document["center"] = node_object(arc.center);
    document["successor"] = node_object(arc.successor);
    return json::generate(document);
}

yvo_error_t node_topology(node_client_base & handle, const chord::endpoint & endpoint, const char ** text,
                          std::size_t * length)
{
    chord::arc arc;
    if (const yvo_error_t asked = handle.get_node_arc(endpoint, arc); asked != yvo_e_ok) return asked;
    std::string document = topology_document(arc);
    if (document.empty()) return yvo_e_internal_local;
    handle.move_to_buffer(std::move(document), text, length);
    return yvo_e_ok;
}

yvo_error_t node_status(node_client_base & handle, const chord::endpoint & endpoint, const char ** text,
                        std::size_t * length)
{
    chord::node_info center;
    if (const yvo_error_t asked = ask_center(handle, endpoint, center); asked != yvo_e_ok) return asked;
    return exchange_carrier(
        handle, center, center.reference, protocol::control::status{}, chord::carrier_type::none,
        [&](const chord::chord_carrier_reply & carried) {
            if (carried.request_id != 0) return yvo_e_invalid_reply;
            reply_header header;
            return node_treat_json_get_reply<statistics::statistics_snapshot, perf_tracker>{
                handle.perf(), header, handle.objects(), text, length}(carried.result)
                .error;
        });
}

yvo_error_t node_config(node_client_base & handle, const chord::endpoint & endpoint, const char ** text,
                        std::size_t * length)
{
    chord::node_info center;
    if (const yvo_error_t asked = ask_center(handle, endpoint, center); asked != yvo_e_ok) return asked;
    chord::chord_message reply;
    shared_buffer received;
    if (const yvo_error_t sent = exchange_with(
            handle, center, chord::chord_message{chord::chord_request_config{}}, reply, received))
        return sent;
    const auto * result = std::get_if<protocol::result>(&reply);
    if (result == nullptr) return yvo_e_invalid_protocol;
    if (result->error.failed()) return map_error(result->error, yvo_e_origin_system_remote);
    if (result->content.size() == 0) return yvo_e_invalid_protocol;

    std::string document;
    const yvo_error_t read = config_document_from_node_text(content_text(*result), document);
    // The node's text may hold a storage secret key: once read, its bytes
    // are wiped where they were received, like every other secret.
    sodium_memzero(const_cast<void *>(result->content.data()), result->content.size());
    if (read != yvo_e_ok) return read;
    if (document.empty()) return yvo_e_internal_local;
    handle.move_to_buffer(std::move(document), text, length);
    return yvo_e_ok;
}

outcome stop_node(node_client_base & handle, const chord::endpoint & endpoint, const char * reason)
{
    if (!handle.valid()) return outcome_of(yvo_e_invalid_handle);
    const chord::chord_message request{chord::chord_request_node_stop{std::string{reason}}};
    const auto stop = [&]() -> yvo_error_t {
        chord::chord_message reply;
        shared_buffer received;
        if (const yvo_error_t sent = exchange_with(handle, {yvo::id{}, endpoint}, request, reply, received))
            return sent;
        const auto * result = std::get_if<protocol::result>(&reply);
        if (result == nullptr) return yvo_e_invalid_reply;
        return treat_bare_result(handle, *result);
    };
    return judged_node_call(endpoint,
                            {"Stopping the node",
                             "the node may have stopped. Ask for its status before asking "
                             "again"},
                            stop());
}

outcome interrupt_partition(node_client_base & handle, const chord::endpoint & endpoint,
                            std::int16_t partition, std::uint64_t argument)
{
    if (!handle.valid()) return outcome_of(yvo_e_invalid_handle);
    const protocol::control::interrupt_partition message{partition, argument};
    const yvo::id first{1, 0, 0, 0};
    const yvo_error_t code =
        exchange_carrier(handle, {yvo::id{}, endpoint}, first, message, node_direct_carrier,
                         [&](const chord::chord_carrier_reply & carried) {
                             return treat_bare_result(handle, carried.result);
                         });
    return judged_node_call(
        endpoint,
        {fmt::format("Interrupting partition {}", partition), "the partition may have been interrupted"},
        code);
}

} // namespace yvo::client
