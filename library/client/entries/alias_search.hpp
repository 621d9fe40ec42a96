#pragma once

// Listing aliases over the whole ring: by entry type, by prefix or suffix,
// or by prefix and suffix together. Every node is asked for its own entries
// and the answers are merged, sorted and free of duplicates, into the
// caller's list, which is cut to the limit. No match at all is
// yvo_e_alias_not_found; a node's "not found" only means it has no match.

#include "client/entries/aliases_list.hpp"
#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/common/search_messages.hpp"

#include <yvo/error.h>

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <mutex>

namespace yvo::client {

class node_client_base;

// A count of 0 lists every alias of the type; a negative one is refused.
yvo_error_t get_by_type(node_client_base & handle, aliases_list & out, kernel::entry_type type,
                        std::int64_t max_count);
// `max_count` must be positive; `out` must be empty.
yvo_error_t affix_get(node_client_base & handle, protocol::common::affix_kind kind,
                      boost::asio::const_buffer affix, std::int64_t max_count, aliases_list & out,
                      bool search);
yvo_error_t prefix_suffix_get(node_client_base & handle, protocol::common::affix_kind kind,
                              boost::asio::const_buffer prefix, boost::asio::const_buffer suffix,
                              std::int64_t max_count, aliases_list & out, bool search);

// One search request to one node, numbered `index`, carried back in its
// reply: the node's results as received, none when it has no match. `uuid`
// stamps the request (all zero: none).
template <typename Message>
yvo_error_t ask_node(node_client_base & handle, const Message & message, const chord::node_info & node,
                     std::uint64_t index, std::vector<kernel::search_result> & found,
                     const yvo::uuid & uuid = {});

// Merges each node's search results into one list.
struct alias_list_batch_policy
{
    perf_tracker & tracker;
    std::mutex mutex;
    aliases_list & out;

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
};

} // namespace yvo::client
