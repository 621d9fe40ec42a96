#pragma once

// The delivery of a commit (or of a direct commit) to a transaction's
// participants. Once every participant has prepared, the transaction is
// decided: a participant that has not confirmed the commit (its answer late,
// missing, or its connection gone) is sent it again, with a growing pause,
// for at most the handle's time-out after the first sending failed. A node
// acknowledges a commit it has already applied, so a commit sent twice is
// applied once. What still has not confirmed at the end is named node by
// node, with what the last sending met.

#include "client/requests/batch_policies.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/resend_unanswered.hpp"
#include "errors/map_error.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit_caught.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace yvo::client {

// A node that has not confirmed the commit: the code of its last sending,
// and whether any sending may have reached it (a connection refused every
// time never did).
struct unconfirmed_commit
{
    chord::node_info node;
    yvo_error_t error = yvo_e_ok;
    bool reached = false;
};

using unconfirmed_commits = std::vector<unconfirmed_commit>;

// The groups (one per node) whose every request was acknowledged, and the
// outcome of each group that was not. Nodes report from the event loop's
// threads at the same time.
class commit_confirmation_policy
{
  public:
    explicit commit_confirmation_policy(perf_tracker & tracker) noexcept : tracker_{tracker} {}

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch & batch, const Replies & replies,
                                         const shared_buffer &)
    {
        boost::system::error_code first;
        for (const auto & reply : replies) {
            record_profile(tracker_, reply.result);
            if (reply.result.error.failed() && !first.failed()) first = reply.result.error;
        }
        const std::lock_guard lock{mutex_};
        if (first.failed())
            failed_.emplace_back(&batch, map_error(first, yvo_e_origin_system_remote));
        else
            confirmed_.push_back(&batch);
        return first;
    }

    void on_unanswered(const aliased_batch & batch, const boost::system::error_code & error) noexcept
    {
        try {
            const std::lock_guard lock{mutex_};
            failed_.emplace_back(&batch, map_error(error, yvo_e_origin_system_local));
        } catch (...) {
            // Without room for the note the group keeps the run's code.
            log::emit_caught(log::level::error, "the note of a node that did not answer a commit");
        }
    }

    // Read once the run is over.
    bool confirmed(const aliased_batch & batch) const
    {
        return std::ranges::find(confirmed_, &batch) != confirmed_.end();
    }

    // The group's own failure, or `run` (the run's code) when none was noted.
    yvo_error_t failure_of(const aliased_batch & batch, yvo_error_t run) const
    {
        const auto found =
            std::ranges::find(failed_, &batch, &std::pair<const aliased_batch *, yvo_error_t>::first);
        return found == failed_.end() ? run : found->second;
    }

  private:
    perf_tracker & tracker_;
    std::mutex mutex_;
    std::vector<const aliased_batch *> confirmed_;
    std::vector<std::pair<const aliased_batch *, yvo_error_t>> failed_;
};

namespace detail {

inline chord::node_info commit_node_of(const transaction_token & token, const yvo::id & reference)
{
    for (const auto & node : token.ring.list_nodes())
        if (node.reference == reference) return node;
    return {reference, {}};
}

} // namespace detail

// Sends the state changes queued in `grouped` (one per participant, per
// owning node) until every node has confirmed its share, as above. Empty:
// every node confirmed.
template <typename Handle>
unconfirmed_commits deliver_commit(Handle & handle, const transaction_token & token, batch_token & grouped)
{
    unconfirmed_commits unconfirmed;
    const auto make_policy = [&handle] { return commit_confirmation_policy{handle.perf()}; };
    const auto send_again = [&](const commit_confirmation_policy & policy,
                                const boost::system::error_code & run, const yvo::id & reference,
                                const aliased_batch & group) {
        const auto known = std::ranges::find(
            unconfirmed, reference, [](const unconfirmed_commit & item) { return item.node.reference; });
        if (!run.failed() || policy.confirmed(group)) {
            if (known != unconfirmed.end()) unconfirmed.erase(known);
            return false;
        }
        const yvo_error_t failure = policy.failure_of(group, map_error(run, yvo_e_origin_system_remote));
        auto & node =
            known != unconfirmed.end()
                ? *known
                : unconfirmed.emplace_back(unconfirmed_commit{detail::commit_node_of(token, reference)});
        node.error = failure;
        node.reached = node.reached || !request_never_applied(failure);
        return true;
    };
    resend_unanswered(handle, grouped, make_policy, send_again, "the commit");
    // A group answered in full is left empty by a run on one node, and is
    // done with before it is looked at.
    std::erase_if(unconfirmed, [&](const unconfirmed_commit & item) {
        return !grouped.groups.contains(item.node.reference);
    });
    return unconfirmed;
}

} // namespace yvo::client
