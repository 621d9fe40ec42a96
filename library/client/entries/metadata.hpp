#pragma once

// The description of one entry fetched from its owner, and the changes of an
// entry's expiry. Every call waits on the calling thread and retries through
// the request builder; the request is routed by the entry's id whatever
// alias bytes travel with it.

#include "client/entries/single_request.hpp"
#include "records/entries/alias.hpp"
#include "serialization/kernel/entry_metadata.hpp"
#include "serialization/protocol/common/expiry.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "time/timespec.hpp"

#include <boost/asio/buffer.hpp>

#include <chrono>
#include <cstring>
#include <string>

namespace yvo::client {

class node_client_base;

// The alias bytes a request carries: the characters and their terminating
// zero; an empty owned string carries nothing.
inline boost::asio::const_buffer alias_bytes(const alias<const char *> & entry) noexcept
{
    if (entry.name == nullptr) return {};
    return {entry.name, std::strlen(entry.name) + 1};
}
inline boost::asio::const_buffer alias_bytes(const alias<std::string> & entry) noexcept
{
    if (entry.name.empty()) return {};
    return {entry.name.data(), entry.name.size() + 1};
}

// The treatment of a metadata reply: the node's failing status (remote
// origin), an empty payload (invalid reply), or the decoded record, whose
// decoding failure is local. `result` is written only while decoding; the
// identity a successful result carried goes to `stamp` when not null, even
// when its payload then proves wanting.
yvo_error_t take_metadata(const protocol::result & reply, kernel::entry_metadata & result,
                          yvo::uuid * stamp = nullptr);

template <typename Handle>
yvo_error_t get_metadata(Handle & client, const yvo::id & id, boost::asio::const_buffer alias,
                         kernel::entry_metadata & result, yvo::uuid * stamp = nullptr)
{
    protocol::common::get_metadata request;
    request.name = alias;
    return send_single_request(client, id, request, [&](const protocol::result & reply) {
        return take_metadata(reply, result, stamp);
    });
}

// What a change of the expiry that may have been made says.
change_words expiry_change(const alias<const char *> & entry);

// Changes of the expiry are writes: once the request may have reached the
// node (its answer lost, late or unreadable), the expiry may have been set,
// and the outcome says so rather than a plain failure.
template <typename Handle>
outcome expires_at(Handle & client, const alias<const char *> & entry, const yvo::timespec & expiry)
{
    return send_single_write(client, entry.id, expiry_change(entry),
                             protocol::common::expires_at{alias_bytes(entry), expiry}, expect_empty_reply);
}

template <typename Handle>
outcome expires_from_now(Handle & client, const alias<const char *> & entry, std::chrono::milliseconds delay)
{
    return send_single_write(client, entry.id, expiry_change(entry),
                             protocol::common::expires_from_now{alias_bytes(entry), delay},
                             expect_empty_reply);
}

// The caller clears `result` and sets its type to undefined first.
yvo_error_t get_metadata_by_id(node_client_base & client, const yvo::id & id,
                               kernel::entry_metadata & result);
yvo_error_t get_metadata(node_client_base & client, const alias<const char *> & entry,
                         kernel::entry_metadata & result);
yvo_error_t get_metadata(node_client_base & client, const alias<std::string> & entry,
                         kernel::entry_metadata & result, yvo::uuid * stamp = nullptr);

outcome expires_at(node_client_base & client, const alias<const char *> & entry,
                   const yvo::timespec & expiry);
outcome expires_from_now(node_client_base & client, const alias<const char *> & entry,
                         std::chrono::milliseconds delay);

} // namespace yvo::client
