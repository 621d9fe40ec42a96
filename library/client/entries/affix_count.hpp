#pragma once

// Counting and removing the entries whose alias starts or ends with an
// affix, over the whole ring: every node counts (or removes) its own and the
// client sums the counts.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "serialization/protocol/common/search_messages.hpp"

#include <yvo/error.h>

#include <boost/asio/buffer.hpp>
#include <tbb/queuing_mutex.h>

#include <cstdint>
#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;
struct transaction_token;

// `counts` receives one sum per affix, in the order of `affixes`. The walk
// follows the token's ring snapshot. A sum past 2^64 - 1 is yvo_e_overflow.
yvo_error_t affix_count(node_client_base & handle, const transaction_token & token,
                        protocol::common::affix_kind kind, std::span<const boost::asio::const_buffer> affixes,
                        std::uint64_t max_cardinality, bool flag, bool approximate,
                        std::vector<std::uint64_t> & counts);

// Removes on every node of the token's ring snapshot, each request stamped
// with the token's identity. Nodes that succeeded keep their removals when
// another fails.
yvo_error_t affix_remove(node_client_base & handle, const transaction_token & token,
                         protocol::common::affix_kind kind, boost::asio::const_buffer affix);
// The same with a token of its own, for the ring as it is, without identity.
yvo_error_t affix_remove(node_client_base & handle, protocol::common::affix_kind kind,
                         boost::asio::const_buffer affix);

// Adds each reply's value to the count of the affix its request index names;
// a count past 2^64 - 1 is the kernel's overflow error.
struct affix_count_batch_policy
{
    perf_tracker & tracker;
    tbb::queuing_mutex mutex;
    std::vector<std::uint64_t> & counts;

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
};

// What each node of a removal by affix did, by node id: it removed its
// entries, refused (it removed nothing), or left the client without an
// answer it can read (it may have removed them).
struct affix_removal_report
{
    struct node_answer
    {
        chord::node_info node;
        yvo_error_t code = yvo_e_ok;
    };
    std::vector<chord::node_info> removed;
    std::vector<node_answer> refused;
    std::vector<node_answer> unknown;
};

// The same as the handle form above, node by node into `report`: a node
// the run left without an outcome (its task never ran) counts as unknown.
yvo_error_t affix_remove(node_client_base & handle, protocol::common::affix_kind kind,
                         boost::asio::const_buffer affix, affix_removal_report & report);

// A removal's replies carry no content. With a report, each node's outcome
// goes into it.
struct remove_affix_batch_policy
{
    perf_tracker & tracker;
    affix_removal_report * report = nullptr;
    const chord::map * ring = nullptr;
    tbb::queuing_mutex mutex{};

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
    void on_unanswered(const aliased_batch & group, const boost::system::error_code & error) noexcept;
};

} // namespace yvo::client
