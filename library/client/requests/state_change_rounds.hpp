#pragma once

// Sends a transaction's state changes unit by unit (state_change_units.hpp).
// A round holds at most one unit per node and goes to every node at once, as
// one grouped run; a few rounds are in flight together, so that every node
// keeps working while what the client holds stays a few loads, however many
// participants there are. A transaction of one unit per node has one round:
// it goes exactly as one grouped run of all its state changes would.

#include "client/requests/async_sender.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/state_change_units.hpp"
#include "errors/map_error.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit_caught.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "util/packed_blocks.hpp"

#include <boost/container/flat_map.hpp>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace yvo::client {

// What each node's group of a round met: every reply a success, a reply
// that refused (the first failed status), or no replies of its own (the
// exchange failed, or answered in another shape). Nodes report from the
// event loop's threads at the same time.
class state_change_policy
{
  public:
    // Each node's replies go once they are read.
    static constexpr bool releases_replies = true;

    explicit state_change_policy(perf_tracker & tracker) noexcept : tracker_{tracker} {}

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
            failed_.push_back({&batch, map_error(first, yvo_e_origin_system_remote), false});
        else
            confirmed_.push_back(&batch);
        return first;
    }

    void on_unanswered(const aliased_batch & batch, const boost::system::error_code & error) noexcept
    {
        try {
            const std::lock_guard lock{mutex_};
            failed_.push_back({&batch, map_error(error, yvo_e_origin_system_local), true});
        } catch (...) {
            // Without room for the note the group keeps the run's code.
            log::emit_caught(log::level::error, "the note of a node that did not answer a state change");
        }
    }

    struct outcome
    {
        bool confirmed = false;
        yvo_error_t error = yvo_e_ok;
        // No reply of its own: the node's later units wait for the next sending.
        bool unanswered = false;
    };

    // Read once the run is over; `run` is the run's code, which a group
    // with no note of its own takes (a node the run never started).
    outcome outcome_of(const aliased_batch & batch, const boost::system::error_code & run) const
    {
        if (!run.failed() || std::ranges::find(confirmed_, &batch) != confirmed_.end()) return {true};
        for (const auto & note : failed_)
            if (note.batch == &batch) return {false, note.error, note.unanswered};
        return {false, map_error(run, yvo_e_origin_system_remote), false};
    }

  private:
    struct failure_note
    {
        const aliased_batch * batch;
        yvo_error_t error;
        bool unanswered;
    };

    perf_tracker & tracker_;
    std::mutex mutex_;
    std::vector<const aliased_batch *> confirmed_;
    std::vector<failure_note> failed_;
};

// At most this many rounds are out at once: the next is built and sent
// while the nodes answer the one before, and the client holds a few loads.
inline constexpr std::size_t state_change_rounds_in_flight = 2;

// One sending of `transition` to the pending units of `units`, which are
// left pending unless a node confirmed them. A node whose exchange fails is
// sent none of its later units in this sending. With `stop_at_failure`, no
// round starts once one has failed. Returns the code of the first round that
// failed.
template <typename Handle>
boost::system::error_code send_state_changes(Handle & handle, const transaction_token & token,
                                             std::span<const participant> participants,
                                             protocol::transaction_transition transition,
                                             state_change_units & units, bool stop_at_failure)
{
    using sender_type = async_sender<Handle, grouped_completion<Handle, state_change_policy>>;
    struct round
    {
        std::unique_ptr<batch_token> token;
        std::unique_ptr<state_change_policy> policy;
        std::unique_ptr<sender_type> sender;
        // Each group with the unit it carries.
        std::vector<std::pair<const aliased_batch *, std::size_t>> members;
        boost::system::error_code run;
        // Each node's budget runs from the round's sending, so that the
        // rounds in flight to a silent node end together, not one budget
        // after the other.
        typename sender_type::clock::time_point deadline;
    };

    // Each node's pending units, in order; round r takes the r-th of each.
    boost::container::flat_map<yvo::id, std::vector<std::size_t>> queues;
    std::size_t rounds = 0;
    for (std::size_t u = 0; u < units.size(); ++u)
        if (units[u].pending) {
            auto & queue = queues[units[u].node];
            queue.push_back(u);
            rounds = std::max(rounds, queue.size());
        }
    boost::container::flat_map<yvo::id, yvo_error_t> silent;
    boost::system::error_code first;
    bool stopped = false;

    const auto build = [&](std::size_t r) -> std::unique_ptr<round> {
        auto made = std::make_unique<round>();
        made->token = std::make_unique<batch_token>(token);
        made->policy = std::make_unique<state_change_policy>(handle.perf());
        std::size_t requests = 0;
        std::vector<std::size_t> taken;
        for (const auto & [node, queue] : queues) {
            if (r >= queue.size()) continue;
            auto & unit = units[queue[r]];
            if (const auto found = silent.find(node); found != silent.end()) {
                unit.error = found->second;
                continue;
            }
            taken.push_back(queue[r]);
            requests += unit.count;
        }
        if (taken.empty()) return nullptr;
        auto & groups = made->token->groups;
        groups.reserve(taken.size());
        util::packed_blocks payloads{requests};
        for (const std::size_t u : taken) {
            const auto & unit = units[u];
            auto & group = groups[unit.node];
            group.reserve(unit.count);
            for (std::uint32_t i = unit.first; i < unit.first + unit.count; ++i) {
                const auto & entry = participants[i];
                const protocol::common::set_transaction_state message{
                    {}, {entry.alias, std::size_t{entry.size()} + 1}, static_cast<std::uint8_t>(transition)};
                auto [error, request, owner] = make_carrier_request(
                    entry.id, message, chord::request_properties{}, i, token.uuid, chord::carrier_type::none);
                if (error) throw boost::system::system_error{error};
                const auto size = static_cast<std::size_t>(request.payload.size);
                std::uint8_t * room = payloads.append(size);
                if (size != 0) std::memcpy(room, request.payload.data, size);
                group.aliases.emplace_back(entry.name());
                group.requests.push_back(std::move(request));
            }
        }
        made->token->buffers.push_back(payloads.share());
        // Each request's payload is its block, in the order they were made.
        std::size_t block = 0;
        for (const std::size_t u : taken) {
            auto & group = groups[units[u].node];
            for (auto & request : group.requests)
                request.payload.data = payloads.block(block++).data();
            made->members.emplace_back(&group, u);
        }
        return made;
    };

    const auto settle = [&](round & done) {
        if (done.run.failed() && !first.failed()) first = done.run;
        for (const auto & [group, u] : done.members) {
            auto & unit = units[u];
            const auto outcome = done.policy->outcome_of(*group, done.run);
            if (outcome.confirmed) {
                unit.pending = false;
                unit.reached = true;
                continue;
            }
            unit.error = outcome.error;
            unit.reached = unit.reached || !request_never_applied(outcome.error);
            if (outcome.unanswered) silent.emplace(unit.node, outcome.error);
            if (stop_at_failure) stopped = true;
        }
    };

    // One round in all: one grouped run, as any other run of requests.
    if (rounds == 1) {
        if (auto only = build(0)) {
            only->run = run_requests_grouped(handle, *only->token, *only->policy);
            settle(*only);
        }
        return first;
    }

    std::deque<std::unique_ptr<round>> flight;
    const auto wait_oldest = [&] {
        auto oldest = std::move(flight.front());
        flight.pop_front();
        oldest->run = oldest->sender->wait_for_results_until(oldest->deadline);
        settle(*oldest);
    };
    try {
        for (std::size_t r = 0; r < rounds && !stopped; ++r) {
            if (flight.size() >= state_change_rounds_in_flight) wait_oldest();
            if (stopped) break;
            auto next = build(r);
            if (!next) continue;
            attach_batch_user_properties(handle, *next->token);
            next->sender = std::make_unique<sender_type>();
            next->deadline = sender_type::deadline_in(handle.grouped_timeout_ms());
            if (const auto error =
                    run_requests_grouped_on_ring(handle, *next->sender, *next->token,
                                                 next->token->transaction.ring.list_nodes(), *next->policy)) {
                next->sender->cancel_all();
                next->run = error;
                settle(*next);
                continue;
            }
            flight.push_back(std::move(next));
        }
        while (!flight.empty())
            wait_oldest();
    } catch (...) {
        // What is in flight is heard before its requests go.
        for (auto & left : flight)
            left->sender->cancel_all();
        throw;
    }
    return first;
}

} // namespace yvo::client
