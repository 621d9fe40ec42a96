#pragma once

// What the tag writes share: a batch of requests built in position order
// inside a transaction, its grouped run, and the policy that folds each
// node's replies. The policy passes over the failures its rules accept,
// hands the successes to its rules, and makes every modifying request that
// reached a node and was not passed over a participant of the transaction,
// failed ones too and those of a node whose answer was lost, so that a
// rollback reaches it.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/async_sender.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/stamped_request.hpp"
#include "client/requests/transaction.hpp"
#include "errors/map_error.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit_caught.hpp"
#include "records/entries/acl.hpp"
#include "records/entries/alias.hpp"
#include "serialization/protocol/payload_kind.hpp"

#include <tbb/queuing_mutex.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace yvo::client {

class node_client_base;

namespace detail {

// The requests of one tag write, in position order.
struct tag_batch
{
    tag_batch(const transaction_token & snapshot, std::size_t length) : token{snapshot}
    {
        ordered.reserve(length);
        token.buffers.reserve(length);
    }

    // Appends the request of `message` about `name`; a serialization error,
    // mapped with the local origin, when it cannot be built.
    template <protocol::payload_message Message>
    yvo_error_t add(const std::string & name, const Message & message, std::uint64_t position,
                    chord::carrier_type type = chord::carrier_type::none)
    {
        return add(name,
                   make_stamped_request(compute_alias_id(name), message, position, token.transaction, type));
    }

    // Appends a request built elsewhere (such as an access-list read).
    yvo_error_t add(const std::string & name, carrier_request_result built)
    {
        auto & [error, request, owner] = built;
        if (error) return map_error(error, yvo_e_origin_system_local);
        token.buffers.push_back(std::move(owner));
        ordered.aliases.push_back(name);
        ordered.requests.push_back(std::move(request));
        return yvo_e_ok;
    }

    batch_token token;
    aliased_batch ordered;
};

// Groups the batch by owning node (stopping at a request no node owns) and
// runs it; the code is mapped with the local origin.
template <typename Policy>
yvo_error_t run_tag_batch(node_client_base & handle, tag_batch & batch, Policy & policy)
{
    if (const auto error = queue_operations_grouped(batch.ordered, batch.token, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    return map_error(run_requests_grouped(handle, batch.token, policy), yvo_e_origin_system_local);
}

// The end of a tag write's own transaction (finalize_standing_changes): done
// once committed; a commit not confirmed, or a rollback not confirmed by a
// node that may hold its part, may have been done, with what is known; any
// other failure changed nothing.
outcome end_tag_transaction(transaction<node_client_base> & txn, yvo_error_t result);

// `made` (a change of the links of `entry` that stands, naming `named` of
// the tags the entry then carries), once the entry and, when it is a tag,
// the entries below it inherit what their tags hand down
// (settle_after_link_change); when that fails, the change stands in part:
// its links are made, not all the privileges they carry.
outcome settled_after(node_client_base & handle, const alias<> & entry, outcome made, bool handed,
                      std::span<const alias<>> named);

// The bytes a name travels as: its characters and terminating zero; an
// empty name travels as nothing.
inline boost::asio::const_buffer name_bytes(const std::string & name) noexcept
{
    return name.empty() ? boost::asio::const_buffer{}
                        : boost::asio::const_buffer{name.c_str(), name.size() + 1};
}

// Merges the list a reply holds into `into`. A list that does not decode
// is logged and adds nothing.
void merge_acl_reply(const protocol::result & reply, auth::acl & into);

// The fields every tag policy starts with.
struct tag_policy_fields
{
    tag_policy_fields(perf_tracker & performance, transaction<node_client_base> & operation) noexcept
        : tracker{performance}, txn{operation}
    {
    }

    perf_tracker & tracker;
    transaction<node_client_base> & txn;
    tbb::queuing_mutex mutex{};
    // Whether a modifying request may have been applied: a node carried
    // one out, or did not answer a group that held one.
    bool may_stand = false;
    // The nodes that did not answer in time a group that held a modifying
    // request: the request may still be on its way and be carried out
    // after the rollback, which then finds nothing to take back.
    unconfirmed_commits late_nodes;
};

// `Rules` derives from tag_policy_fields and provides
//   bool passes_over(std::uint64_t position, const boost::system::error_code &) const
//   void take(std::uint64_t position, const protocol::result &)    (a success)
// The fold runs on network threads, one node at a time under the mutex; it
// never throws: a failure inside it (an allocation) is the node's error.
template <typename Rules> struct skip_batch_policy : Rules
{
    using Rules::Rules;

    boost::system::error_code on_success(const aliased_batch & group,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        const tbb::queuing_mutex::scoped_lock lock{this->mutex};
        try {
            return fold(group, replies);
        } catch (...) {
            return task_failure(std::current_exception());
        }
    }

    // A node left without replies of its own (its exchange failed once the
    // group may have reached it, late, or answered in a shape that answers
    // no request) may hold what it was asked all the same: each modifying
    // request of its group joins the transaction, so that the rollback
    // reaches it. A connection never made carried nothing.
    void on_unanswered(const aliased_batch & group, const boost::system::error_code & error) noexcept
    {
        const yvo_error_t code = map_error(error, yvo_e_origin_system_local);
        if (request_never_applied(code)) return;
        try {
            const tbb::queuing_mutex::scoped_lock lock{this->mutex};
            bool late = false;
            for (std::size_t i = 0; i < group.size(); ++i)
                if ((group.requests[i].payload.kind & protocol::payload_kind_outside_transaction) == 0) {
                    this->txn.queue_for_commit(group.requests[i].target, group.aliases[i]);
                    this->may_stand = true;
                    late = late || code == yvo_e_timeout;
                }
            const auto & ring = this->txn.token().ring;
            if (const auto owner = late ? ring.find_successor(group.requests[0].target) : ring.arcs.end();
                owner != ring.arcs.end())
                this->late_nodes.push_back({owner->center, code, true});
        } catch (...) {
            log::emit_caught(log::level::error, "the participants of a node that did not answer a tag write");
        }
    }

  private:
    boost::system::error_code fold(const aliased_batch & group,
                                   const std::vector<chord::chord_carrier_reply> & replies)
    {
        boost::system::error_code result;
        for (std::size_t i = 0; i < replies.size() && i < group.size(); ++i) {
            const auto & reply = replies[i].result;
            const auto & request = group.requests[i];
            record_profile(this->tracker, reply);
            if (reply.error.failed()) {
                if (this->passes_over(request.request_id, reply.error)) continue;
                // The last failure of the node's batch is its result.
                result = reply.error;
            } else {
                this->take(request.request_id, reply);
            }
            if ((request.payload.kind & protocol::payload_kind_outside_transaction) == 0) {
                this->txn.queue_for_commit(request.target, group.aliases[i]);
                if (!reply.error.failed()) this->may_stand = true;
            }
        }
        return result;
    }
};

} // namespace detail
} // namespace yvo::client
