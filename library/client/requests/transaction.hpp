#pragma once

// A transaction stamps every request of a run with one identity issued by a
// node, remembers the entries that successful modifying requests touched (the
// participants), and ends them together: a direct commit for one
// participant, else precommit then commit of all, or a rollback.
//
// A handle provides, beyond the grouped runs' needs (grouped_requests.hpp):
//   drop_connections()   empties the pools and the cached ring

#include "client/requests/carrier_request.hpp"
#include "client/requests/commit_delivery.hpp"
#include "client/requests/commit_note.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/participant_list.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/state_change_units.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_kind.hpp"

#include <tbb/queuing_mutex.h>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

namespace yvo::client {

enum class transaction_state : std::uint8_t
{
    open = 0,
    precommitted = 1,
    committed = 2,
    rolled_back = 3,
    committed_directly = 4,
    failed = 5,
};

using protocol::transaction_transition;

// Mixes the four words of an id with wrapping arithmetic.
struct id_hash
{
    std::size_t operator()(const yvo::id & value) const noexcept
    {
        constexpr std::uint64_t k = 0x9E3779B9u;
        return value.w0 ^ (value.w1 + k) ^ (value.w2 + 2 * k) ^ (value.w3 + 3 * k);
    }
};

using participant_map = std::unordered_map<yvo::id, std::string, id_hash, std::equal_to<yvo::id>,
                                           tbb::scalable_allocator<std::pair<const yvo::id, std::string>>>;

// Sends `transition` to every participant, in units
// (state_change_units.hpp); a precommit stops at the first unit refused.
// The first failed run's code is the outcome.
template <typename Handle>
yvo_error_t set_transaction_state(Handle & handle, const transaction_token & token,
                                  std::span<const participant> participants,
                                  transaction_transition transition)
{
    state_change_units units;
    if (const auto error =
            cut_state_change_units(token.ring, participants, handle.client_max_batch_load(), units))
        return map_error(error, yvo_e_origin_system_local);
    const auto error = send_state_changes(handle, token, participants, transition, units,
                                          transition == transaction_transition::precommit);
    if (!error.failed()) return yvo_e_ok;
    log::emit(log::level::warning, "cannot set transaction state: error {}", error.message());
    return map_error(error, yvo_e_origin_system_remote);
}

template <typename Handle> class transaction
{
  public:
    transaction(Handle & handle, transaction_token token) : handle_{handle}, token_{std::move(token)} {}

    transaction(const transaction &) = delete;
    transaction & operator=(const transaction &) = delete;

    // A transaction left open or precommitted is rolled back.
    ~transaction() { roll_back(); }

    // Rolls back a transaction that is open or precommitted: state rolled
    // back, or failed when the participants could not all be told (also when
    // telling them threw). Any other state is left alone. Never throws.
    void roll_back() noexcept
    {
        if (state_ != transaction_state::open && state_ != transaction_state::precommitted) return;
        try {
            send_to_participants(transaction_transition::rollback, transaction_state::rolled_back);
        } catch (...) {
            state_ = transaction_state::failed;
        }
    }

    transaction_state state() const noexcept { return state_; }
    Handle & handle() const noexcept { return handle_; }
    const transaction_token & token() const noexcept { return token_; }

    // A copy of the participants, once no request runs.
    participant_map participants() const
    {
        const tbb::queuing_mutex::scoped_lock lock{participants_mutex_};
        participant_map copy;
        for (const auto & entry : participants_.sorted())
            copy.try_emplace(entry.id, entry.name());
        return copy;
    }

    // Room for `count` participants (a push's shards), so that the list
    // does not grow one doubling at a time.
    void reserve_participants(std::size_t count)
    {
        const tbb::queuing_mutex::scoped_lock lock{participants_mutex_};
        participants_.reserve(count);
    }

    // The position field of the next request: 0, 1, 2, ... in call order,
    // also for requests that then fail.
    std::uint64_t next_request_number() noexcept
    {
        return request_counter_.fetch_add(1, std::memory_order_relaxed);
    }

    void associate_buffer(shared_buffer buffer)
    {
        const tbb::queuing_mutex::scoped_lock lock{buffers_mutex_};
        buffers_.push_back(std::move(buffer));
    }

    void queue_for_commit(const yvo::id & id, const std::string & alias)
    {
        const tbb::queuing_mutex::scoped_lock lock{participants_mutex_};
        participants_.add(id, alias);
    }

    // The entries of a batch (`batch.requests[i].target`, `batch.aliases[i]`)
    // that `picked(i)` keeps, under one hold of the lock: the replies of a
    // push's loads are read on the event loops' threads at once, and a hold a
    // shard kept those threads yielding to one another, 87 600 holds for as
    // many shards.
    template <typename Batch, typename Picked>
    void queue_batch_for_commit(const Batch & batch, Picked && picked)
    {
        const tbb::queuing_mutex::scoped_lock lock{participants_mutex_};
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (picked(i)) participants_.add(batch.requests[i].target, batch.aliases[i]);
    }

    // Sends one request for the entry `alias` and reads its reply with
    // `treat`. A successful modifying request makes the entry a participant,
    // and so does one that may have reached its node while its answer was
    // lost, late or unreadable: the node may hold what it was asked, and the
    // rollback must reach it.
    template <typename Treatment>
    yvo_error_t request_process_reply(const std::string & alias, chord::chord_carrier_request request,
                                      Treatment & treat)
    {
        if (state_ != transaction_state::open) return yvo_e_conflict;
        const auto & ring = token_.ring;
        const auto owner = ring.find_successor(request.target);
        if (owner == ring.arcs.end()) {
            log::emit(log::level::error,
                      "could not find successor for {} while sending a transactional request",
                      request.target);
            return yvo_e_unstable_cluster;
        }
        request.uuid = token_.uuid;
        if (!(token_.uuid == yvo::uuid{}))
            request.carrier_type = request.carrier_type | chord::carrier_type::transactional;
        if (const auto properties = handle_.properties().snapshot(); !properties.empty())
            attach_user_properties(request, properties);

        const yvo::id target = request.target;
        const bool makes_participant =
            (request.payload.kind & protocol::payload_kind_outside_transaction) == 0;
        const auto joined = [&](yvo_error_t code) {
            if (makes_participant && (!is_failure(code) || answer_unknown(code)))
                queue_for_commit(target, alias);
            return code;
        };
        chord::chord_message reply;
        const auto sent =
            handle_.send_request(owner->center, chord::chord_message{std::move(request)}, reply);
        // An earlier request's answer (replayed, or a node out of step) fails
        // the exchange: it says nothing of this one, which the node may have
        // carried out.
        if (sent.error.failed()) return joined(map_error(sent.error, yvo_e_origin_system_local));

        if (const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply))
            return joined(treat(*carried, sent.data));
        handle_.drop_connections();
        return joined(analyze_unexpected_chord_reply(reply).error);
    }

    // Ends the transaction: rollback on `error`, else commit. Without
    // participants nothing is sent and `error` comes back unchanged.
    yvo_error_t finalize(yvo_error_t error)
    {
        const std::size_t count = participant_count();
        if (count == 0) return error;
        if (error != yvo_e_ok) {
            if (state_ == transaction_state::open || state_ == transaction_state::precommitted)
                roll_back_participants();
            return error;
        }
        if (past_precommit()) return yvo_e_ok;
        if (count == 1)
            return deliver_commit_to_participants(transaction_transition::direct_commit,
                                                  transaction_state::committed_directly);

        if (const auto failure =
                send_to_participants(transaction_transition::precommit, transaction_state::precommitted)) {
            log::emit(log::level::warning, "transaction could not be precommitted: {}",
                      error_string(failure));
            // The participants whose precommit went through must not stay
            // locked: every participant is told to roll back. The state stays
            // failed whatever the rollback gives.
            roll_back_participants();
            state_ = transaction_state::failed;
            return failure;
        }
        all_prepared_ = true;
        return deliver_commit_to_participants(transaction_transition::commit, transaction_state::committed);
    }

    // For changes a node applies as they arrive and takes back at the
    // rollback (entries removed, tag roots and links written): every
    // rollback `finalize` sends from now on goes again to the participants
    // that have not confirmed it (commit_delivery.hpp), for at most the
    // handle's time-out, and those that never did are kept
    // (rollback_unconfirmed): they may still hold their part.
    void confirm_rollbacks() noexcept { confirm_rollbacks_ = true; }

    // After a commit that reached none of the nodes it was sent to (each
    // refused every connection, say) before the transaction was decided:
    // the rollback of every participant, sent as after a failure before the
    // commit, so that a node that applied its changes as they came takes
    // them back. Nothing is sent after a commit that may have reached a node.
    void roll_back_unreached_commit()
    {
        if (!commit_sent_ || commit_decided() || unconfirmed_.empty() ||
            std::ranges::any_of(unconfirmed_, &unconfirmed_commit::reached))
            return;
        roll_back_participants();
    }

    // The participants that have not confirmed the rollback sent under
    // confirm_rollbacks, with what their last sending met.
    const unconfirmed_commits & rollback_unconfirmed() const noexcept { return rollback_unconfirmed_; }

    // The participants whose node is among rollback_unconfirmed() (all of
    // them for a note that names no node), once no request runs.
    std::unique_ptr<participant_list> rollback_pending_participants()
    {
        const bool every_node =
            std::ranges::any_of(rollback_unconfirmed_, [](const unconfirmed_commit & node) {
                return node.node.reference == yvo::id{};
            });
        const auto unconfirmed_owner = [&](const yvo::id & id) {
            const auto owner = token_.ring.find_successor(id);
            if (owner == token_.ring.arcs.end()) return true;
            return std::ranges::any_of(rollback_unconfirmed_, [&](const unconfirmed_commit & node) {
                return node.node.reference == owner->center.reference;
            });
        };
        auto left = std::make_unique<participant_list>();
        const tbb::queuing_mutex::scoped_lock lock{participants_mutex_};
        for (const auto & entry : participants_.sorted())
            if (every_node || unconfirmed_owner(entry.id)) left->add(entry.id, entry.name());
        return left;
    }

    // Whether `finalize` sent a commit: once it has, a failure may have come
    // after some participants or all of them made the changes visible.
    bool commit_sent() const noexcept { return commit_sent_; }

    // Whether every participant prepared before the commit went out: the
    // transaction is then decided, whatever a node answers to its commit.
    bool commit_decided() const noexcept { return commit_sent_ && all_prepared_; }

    // The nodes that have not confirmed the commit `finalize` sent (none
    // once it succeeded), with what their last sending met.
    const unconfirmed_commits & unconfirmed() const noexcept { return unconfirmed_; }

  private:
    std::size_t participant_count()
    {
        const tbb::queuing_mutex::scoped_lock lock{participants_mutex_};
        return participants_.size();
    }

    bool past_precommit() const noexcept
    {
        return state_ != transaction_state::open && state_ != transaction_state::precommitted;
    }

    // The commit (or direct commit) to every participant, sent again to the
    // nodes that have not confirmed it (commit_delivery.hpp): `reached` once
    // all have, failed otherwise, with the first unconfirmed node's code.
    yvo_error_t deliver_commit_to_participants(transaction_transition transition, transaction_state reached)
    {
        const auto participants = participants_.sorted();
        state_change_units units;
        if (const auto error =
                cut_state_change_units(token_.ring, participants, handle_.client_max_batch_load(), units)) {
            state_ = transaction_state::failed;
            return map_error(error, yvo_e_origin_system_local);
        }
        commit_sent_ = true;
        unconfirmed_ = deliver_commit(handle_, token_, participants, transition, units);
        state_ = unconfirmed_.empty() ? reached : transaction_state::failed;
        return unconfirmed_.empty() ? yvo_e_ok : unconfirmed_.front().error;
    }

    // The rollback of every participant: once, or under confirm_rollbacks
    // until each confirmed it or the time is up. Rolled back on success,
    // failed otherwise.
    void roll_back_participants()
    {
        if (!confirm_rollbacks_) {
            send_to_participants(transaction_transition::rollback, transaction_state::rolled_back);
            return;
        }
        const auto participants = participants_.sorted();
        state_change_units units;
        if (const auto error =
                cut_state_change_units(token_.ring, participants, handle_.client_max_batch_load(), units)) {
            // Nothing could be sent: every participant may hold its part (a
            // note without a node names them all).
            state_ = transaction_state::failed;
            rollback_unconfirmed_ = {{{}, map_error(error, yvo_e_origin_system_local), true}};
            return;
        }
        rollback_unconfirmed_ =
            deliver_commit(handle_, token_, participants, transaction_transition::rollback, units);
        state_ = rollback_unconfirmed_.empty() ? transaction_state::rolled_back : transaction_state::failed;
    }

    // One transition to every participant: `reached` on success, failed
    // otherwise.
    yvo_error_t send_to_participants(transaction_transition transition, transaction_state reached)
    {
        const auto error = set_transaction_state(handle_, token_, participants_.sorted(), transition);
        state_ = error == yvo_e_ok ? reached : transaction_state::failed;
        return error;
    }

    Handle & handle_;
    transaction_token token_;
    mutable tbb::queuing_mutex buffers_mutex_;
    mutable tbb::queuing_mutex participants_mutex_;
    std::vector<shared_buffer, tbb::scalable_allocator<shared_buffer>> buffers_;
    transaction_state state_ = transaction_state::open;
    bool commit_sent_ = false;
    bool all_prepared_ = false;
    bool confirm_rollbacks_ = false;
    unconfirmed_commits unconfirmed_;
    unconfirmed_commits rollback_unconfirmed_;
    // Guarded by participants_mutex_ while requests run.
    mutable participant_list participants_;
    std::atomic<std::uint64_t> request_counter_{0};
};

// The end of a transaction that changes data. A failure before the commit
// rolls it back and keeps its code: nothing is visible, and the caller may
// run it again. Once every participant prepared, the transaction is decided:
// a node that still has not confirmed the commit applies it when it answers,
// so the outcome is yvo_e_transaction_partial_failure, never a network
// code, and a second run would repeat the changes. So is a direct commit
// that may have reached its node. `note` receives what the caller is told
// of such a commit (describe_unconfirmed_commit), else nothing.
template <typename Handle>
yvo_error_t finalize_changes(transaction<Handle> & tx, yvo_error_t error, std::string & note)
{
    if (is_failure(error)) return tx.finalize(error);
    const yvo_error_t ended = tx.finalize(yvo_e_ok);
    if (!is_failure(ended) || !tx.commit_sent()) return ended;
    const bool reached = std::ranges::any_of(tx.unconfirmed(), &unconfirmed_commit::reached);
    if (!tx.commit_decided() && !reached) return ended;
    note = describe_unconfirmed_commit(tx.unconfirmed(), tx.commit_decided());
    log::emit(log::level::error, "{}", note);
    return yvo_e_transaction_partial_failure;
}

// The end of a transaction whose changes a node applies as they arrive and
// takes back at the rollback (entries removed, tag roots and links), as
// finalize_changes ends one, but a failure (of the changes, or of the
// precommit) rolls every participant back under confirm_rollbacks: once
// every one confirmed, nothing of it stands and the failure is the outcome;
// a participant that never confirmed may still hold its part, so the
// outcome is yvo_e_transaction_partial_failure, never the failure that
// would say nothing changed. `note` receives what the caller is told of
// such a commit or rollback, else nothing.
template <typename Handle>
yvo_error_t finalize_standing_changes(transaction<Handle> & tx, yvo_error_t error, std::string & note)
{
    tx.confirm_rollbacks();
    // An informational code (a tag already set, a comparand that did not
    // match) ends the changes as a failure does: they are rolled back.
    const yvo_error_t ended = error == yvo_e_ok ? finalize_changes(tx, error, note) : tx.finalize(error);
    // A commit no node received took nothing back either: the changes stand
    // where they were applied until the rollback comes.
    if (error == yvo_e_ok && note.empty() && is_failure(ended)) tx.roll_back_unreached_commit();
    // A participant that no rollback reached (its node gone since) may hold
    // its part all the same.
    if (!note.empty() || tx.rollback_unconfirmed().empty()) return ended;
    note = describe_unconfirmed_rollback(tx.rollback_unconfirmed(), ended);
    log::emit(log::level::error, "{}", note);
    // The handle sends the rollback again at its next calls until those
    // nodes confirm it (rollback_ledger.hpp). Requests without a transaction
    // identity have nothing a rollback takes back.
    if constexpr (requires { tx.handle().rollbacks(); })
        if (!(tx.token().uuid == yvo::uuid{}))
            tx.handle().rollbacks().keep(tx.token(), tx.rollback_pending_participants());
    return yvo_e_transaction_partial_failure;
}

} // namespace yvo::client
