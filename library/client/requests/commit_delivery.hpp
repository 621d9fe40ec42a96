#pragma once

// The delivery of a commit (or of a direct commit) to a transaction's
// participants. Once every participant has prepared, the transaction is
// decided: a participant that has not confirmed the commit (its answer late,
// missing, or its connection gone) is sent it again, with a growing pause,
// for at most the handle's time-out after the first sending failed. A node
// acknowledges a commit it has already applied, so a commit sent twice is
// applied once. A commit of many participants goes in units
// (state_change_units.hpp), and only the units a node has not confirmed are
// sent to it again. What still has not confirmed at the end is named node by
// node, with what the last sending met.

#include "client/requests/resend_unanswered.hpp"
#include "client/requests/state_change_rounds.hpp"

#include <algorithm>
#include <span>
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

namespace detail {

inline chord::node_info commit_node_of(const transaction_token & token, const yvo::id & reference)
{
    for (const auto & node : token.ring.list_nodes())
        if (node.reference == reference) return node;
    return {reference, {}};
}

// The nodes that have a unit still pending, in id order.
inline std::vector<yvo::id> pending_nodes(const state_change_units & units)
{
    std::vector<yvo::id> nodes;
    for (const auto & unit : units)
        if (unit.pending) nodes.push_back(unit.node);
    std::ranges::sort(nodes);
    const auto repeats = std::ranges::unique(nodes);
    nodes.erase(repeats.begin(), repeats.end());
    return nodes;
}

} // namespace detail

// Sends `transition` to the units of `participants` until every node has
// confirmed its share, as above (a rollback goes the same way: a node takes
// a transaction back once however often it is told). Empty: every node
// confirmed.
template <typename Handle>
unconfirmed_commits deliver_commit(Handle & handle, const transaction_token & token,
                                   std::span<const participant> participants,
                                   protocol::transaction_transition transition, state_change_units & units)
{
    send_until_answered(
        handle,
        [&] {
            (void)send_state_changes(handle, token, participants, transition, units, false);
            return detail::pending_nodes(units).size();
        },
        transition == protocol::transaction_transition::rollback ? "the rollback" : "the commit");
    // Node by node, in id order: what its first unit still unconfirmed
    // met, and whether any of its units may have reached it.
    unconfirmed_commits unconfirmed;
    for (const auto & reference : detail::pending_nodes(units)) {
        auto & node = unconfirmed.emplace_back(unconfirmed_commit{detail::commit_node_of(token, reference)});
        bool error_taken = false;
        for (const auto & unit : units) {
            if (unit.node != reference) continue;
            node.reached = node.reached || unit.reached;
            if (unit.pending && !error_taken) {
                node.error = unit.error;
                error_taken = true;
            }
        }
    }
    return unconfirmed;
}

} // namespace yvo::client
