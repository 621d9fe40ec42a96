#include "client/entries/alias_search.hpp"

#include "client/entries/ring_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/network_error.hpp"
#include "errors/result_code.hpp"
#include "serialization/kernel/search_result.hpp"
#include "serialization/protocol/blob_scan.hpp"
#include "serialization/protocol/string_scan.hpp"

#include <algorithm>
#include <limits>
#include <shared_mutex>
#include <variant>

namespace yvo::client {

namespace {

bool no_match(const boost::system::error_code & status)
{
    return map_error(status, yvo_e_origin_system_remote) == yvo_e_alias_not_found;
}

// The sorted results of one reply's content.
boost::system::error_code decode_sorted(const protocol::result & result,
                                        std::vector<kernel::search_result> & found)
{
    serialization::read_view content{result.content.data(), result.content.size()};
    if (auto error = kernel::decode_search_results(content, found)) return error;
    // Nodes differ in whether an alias comes with its terminating zero: with
    // one everywhere, the same alias from two nodes is one entry.
    terminate_aliases(found);
    std::sort(found.begin(), found.end());
    return {};
}

// A one-node ring: one plain request to it.
template <typename Message>
yvo_error_t search_on_node(node_client_base & handle, const Message & message, aliases_list & out,
                           const chord::node_info & node)
{
    std::vector<kernel::search_result> found;
    if (const yvo_error_t code = ask_node(handle, message, node, 0, found)) return code;
    terminate_aliases(found);
    std::sort(found.begin(), found.end());
    out.add_sorted(found);
    return yvo_e_ok;
}

// Every node of a larger ring, one request each, the same payload for all.
template <typename Message>
yvo_error_t search_on_cluster(node_client_base & handle, const Message & message, aliases_list & out,
                              transaction_token token)
{
    batch_token batch{std::move(token)};
    using protocol::serialize_as_payload;
    auto [error, payload, owner] = serialize_as_payload(message);
    if (error) return map_error(error, yvo_e_origin_system_local);
    batch.buffers.push_back(std::move(owner));
    if (const yvo_error_t queued = queue_on_every_node(batch, {&payload, 1}, request_numbering::by_node))
        return queued;
    alias_list_batch_policy policy{handle.perf(), {}, out};
    return run_on_every_node(handle, batch, policy);
}

// A failure of the connection origin empties the cached ring, so that the
// next search walks the ring again.
yvo_error_t forget_ring_on(node_client_base & handle, yvo_error_t code)
{
    if (is_failure(code) && error_origin(code) == yvo_e_origin_connection) {
        const std::unique_lock lock{handle.ring().mutex};
        handle.ring().map.arcs.clear();
    }
    return code;
}

template <typename Message>
yvo_error_t search(node_client_base & handle, const Message & message, std::uint64_t limit,
                   aliases_list & out)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (!out.empty()) return yvo_e_invalid_argument;
    // The ring as it is now, with no stamp: the walk and the run share it.
    transaction_token token;
    if (const yvo_error_t error =
            token.initialize(handle, yvo::id{}, ring_mapping::cached, uuid_generation::none);
        is_failure(error))
        return forget_ring_on(handle, error);
    yvo_error_t code = yvo_e_ok;
    if (token.ring.arcs.size() == 1)
        code = search_on_node(handle, message, out, token.ring.arcs.front().center);
    else
        code = search_on_cluster(handle, message, out, std::move(token));
    if (code != yvo_e_ok) return forget_ring_on(handle, code);
    out.truncate(static_cast<std::size_t>(std::min<std::uint64_t>(limit, out.size())));
    if (out.empty()) return yvo_e_alias_not_found;
    out.update_pointers();
    return yvo_e_ok;
}

} // namespace

template <typename Message>
yvo_error_t ask_node(node_client_base & handle, const Message & message, const chord::node_info & node,
                     std::uint64_t index, std::vector<kernel::search_result> & found, const yvo::uuid & uuid)
{
    auto [error, request, owner] = make_carrier_request(
        node.reference, message, handle.properties().snapshot(), index, uuid, chord::carrier_type::none);
    if (error) return map_error(error, yvo_e_origin_system_local);
    chord::chord_message reply;
    const auto sent = handle.send_request(node, chord::chord_message{std::move(request)}, reply);
    if (sent.error) return map_error(sent.error, yvo_e_origin_system_local);
    found.clear();
    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) {
        // A node that matches nothing may answer with its status alone: that
        // is its share of the answer, and the walk goes on to the others.
        const auto * bare = std::get_if<protocol::result>(&reply);
        if (bare != nullptr && bare->error.failed() && no_match(bare->error)) return yvo_e_ok;
        return analyze_unexpected_chord_reply(reply).error;
    }
    if (carried->request_id != index) return yvo_e_invalid_reply;
    const protocol::result & result = carried->result;
    record_profile(handle.perf(), result);
    if (result.error.failed())
        return no_match(result.error) ? yvo_e_ok : map_error(result.error, yvo_e_origin_system_remote);
    if (result.content.size() == 0) return yvo_e_invalid_reply;
    serialization::read_view content{result.content.data(), result.content.size()};
    if (auto decoded = kernel::decode_search_results(content, found))
        return map_error(decoded, yvo_e_origin_system_local);
    return yvo_e_ok;
}

template yvo_error_t ask_node(node_client_base &, const protocol::blob::scan &, const chord::node_info &,
                              std::uint64_t, std::vector<kernel::search_result> &, const yvo::uuid &);
template yvo_error_t ask_node(node_client_base &, const protocol::string::scan &, const chord::node_info &,
                              std::uint64_t, std::vector<kernel::search_result> &, const yvo::uuid &);
template yvo_error_t ask_node(node_client_base &, const protocol::common::get_by_affix &,
                              const chord::node_info &, std::uint64_t, std::vector<kernel::search_result> &,
                              const yvo::uuid &);

boost::system::error_code alias_list_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        const protocol::result & result = reply.result;
        record_profile(tracker, result);
        if (result.error.failed()) {
            if (no_match(result.error)) continue;
            return result.error;
        }
        if (result.content.size() == 0) continue;
        std::vector<kernel::search_result> found;
        if (auto error = decode_sorted(result, found)) return error;
        const std::lock_guard lock{mutex};
        out.add_sorted(found);
    }
    return {};
}

yvo_error_t get_by_type(node_client_base & handle, aliases_list & out, kernel::entry_type type,
                        std::int64_t max_count)
{
    if (max_count < 0) return yvo_e_invalid_argument;
    const auto limit =
        static_cast<std::uint64_t>(max_count == 0 ? std::numeric_limits<std::int64_t>::max() : max_count);
    const protocol::common::get_by_type message{static_cast<std::uint8_t>(type), 0, limit, true};
    return search(handle, message, limit, out);
}

yvo_error_t affix_get(node_client_base & handle, protocol::common::affix_kind kind,
                      boost::asio::const_buffer affix, std::int64_t max_count, aliases_list & out,
                      bool search_flag)
{
    if (max_count <= 0) return yvo_e_invalid_argument;
    const auto limit = static_cast<std::uint64_t>(max_count);
    const protocol::common::get_by_affix message{affix, static_cast<std::uint8_t>(kind), 0, limit,
                                                 search_flag};
    return search(handle, message, limit, out);
}

yvo_error_t prefix_suffix_get(node_client_base & handle, protocol::common::affix_kind kind,
                              boost::asio::const_buffer prefix, boost::asio::const_buffer suffix,
                              std::int64_t max_count, aliases_list & out, bool search_flag)
{
    if (max_count <= 0) return yvo_e_invalid_argument;
    const auto limit = static_cast<std::uint64_t>(max_count);
    const protocol::common::get_by_prefix_suffix message{prefix, suffix, static_cast<std::uint8_t>(kind),
                                                         0,      limit,  search_flag};
    return search(handle, message, limit, out);
}

} // namespace yvo::client
