#pragma once

// Fetches an entry's whole stored package from the node that owns it and
// decodes every section of it, handing the caller the entry part (identifier,
// content, version list and trailing number). The access-control list and
// the keyed maps are checked and dropped with the package.

#include "client/requests/reply_analysis.hpp"
#include "client/requests/request_builder.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"
#include "serialization/kernel/packaged_entry.hpp"
#include "serialization/protocol/common/get_versions.hpp"

#include <yvo/error.h>

#include <boost/asio/buffer.hpp>

#include <string_view>
#include <variant>

namespace yvo::client {

// The step after a carrier reply arrived: the node's failing status (remote
// origin), an empty payload (invalid reply), or the decoded package, whose
// decoding failure is local. `result` changes only on success.
yvo_error_t take_full_metadata(const protocol::result & reply, kernel::entry & result);

// The versions request for an entry: its name with the terminating zero (no
// bytes at all for an empty name) and no versions.
template <typename Text> protocol::common::get_versions full_metadata_request(const alias<Text> & entry)
{
    const std::string_view name{entry.name};
    protocol::common::get_versions request;
    if (!name.empty()) request.alias = boost::asio::const_buffer{name.data(), name.size() + 1};
    return request;
}

// The handle provides valid(), ring_empty(), has_seed_endpoints(),
// connect_to_seeds(), drop_connections(), perf() and what the request
// builder uses. On a failure `result` is left as it was.
template <typename Handle, typename Text>
yvo_error_t get_full_metadata(Handle & client, const alias<Text> & entry, kernel::entry & result)
{
    if (!client.valid()) return yvo_e_invalid_handle;
    const auto request = full_metadata_request(entry);

    if (client.ring_empty()) {
        if (!client.has_seed_endpoints()) return yvo_e_not_connected;
        const yvo_error_t reconnected = client.connect_to_seeds();
        if (reconnected != yvo_e_ok) {
            // A code that is no failure still ends the call, with what a
            // default package holds.
            if (!is_failure(reconnected)) result = kernel::entry{};
            return reconnected;
        }
    }

    chord::chord_message reply;
    request_builder<Handle> builder{client};
    const auto sent = builder.get_result(&Handle::find_successor, entry.id, yvo::uuid{},
                                         chord::carrier_type::none, request, reply);
    if (sent.error.failed()) return map_error(sent.error, yvo_e_origin_system_local);

    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) {
        // The node answered out of turn: reconnect on the next call.
        client.drop_connections();
        return analyze_unexpected_chord_reply(reply).error;
    }
    record_profile(client.perf(), carried->result);
    return take_full_metadata(carried->result, result);
}

class node_client_base;

// The fetch through the client handle.
yvo_error_t get_full_metadata(node_client_base & client, const alias<> & entry, kernel::entry & result);

} // namespace yvo::client
