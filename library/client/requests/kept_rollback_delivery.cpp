#include "client/requests/kept_rollback_delivery.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/rollback_ledger.hpp"
#include "client/requests/state_change_rounds.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit.hpp"
#include "log/emit_caught.hpp"
#include "network/client.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace yvo::client {

namespace {

using clock = std::chrono::steady_clock;

// A sending that took longer than this waited for a node that did not
// answer: the next one waits a growing pause, up to a minute.
constexpr std::chrono::milliseconds quick_sending{200};
constexpr std::chrono::milliseconds first_pause{1'000};
constexpr std::chrono::milliseconds longest_pause{60'000};

// Whether a unit still waits for its node: the node could not be reached or
// its answer was lost. A node that answered, even with a refusal, holds
// nothing of the transaction that a rollback sent again would change.
bool still_waiting(const state_change_unit & unit) noexcept
{
    return unit.pending && (request_never_applied(unit.error) || answer_unknown(unit.error));
}

// A node that owns none of the units sent to it (the ring changed since the
// transaction took its map: a node left or joined it) answers that the ring
// is unstable. The map the transaction kept would send the rollback there
// for good: the next sending takes the ring as it stands, so that the
// rollback reaches the nodes that own the entries now.
void take_the_ring_as_it_stands(node_client_base & handle, kept_rollback & rollback)
{
    std::pair<yvo_error_t, chord::map> fetched;
    {
        const std::unique_lock lock{handle.ring().mutex};
        fetched = handle.fetch_map(true);
    }
    if (fetched.first == yvo_e_ok && fetched.second.complete())
        rollback.token.ring = std::move(fetched.second);
}

// Sends the rollback once; what it leaves waiting stays in `rollback`.
void send_once(node_client_base & handle, kept_rollback & rollback)
{
    const auto participants = rollback.participants->sorted();
    state_change_units units;
    if (const auto error = cut_state_change_units(rollback.token.ring, participants,
                                                  handle.client_max_batch_load(), units)) {
        log::emit(log::level::warning, "a kept rollback cannot be sent yet: {}", error.message());
        return;
    }
    const auto started = clock::now();
    (void)send_state_changes(handle, rollback.token, participants, protocol::transaction_transition::rollback,
                             units, false);
    auto left = std::make_unique<participant_list>();
    for (const auto & unit : units)
        if (still_waiting(unit))
            for (std::uint32_t i = unit.first; i < unit.first + unit.count; ++i)
                left->add(participants[i].id, participants[i].name());
    if (left->empty()) {
        log::emit(log::level::info, "a rollback some node had not confirmed reached it; {} entr{} settled",
                  participants.size(), participants.size() == 1 ? "y" : "ies");
        rollback.participants = std::move(left);
        return;
    }
    rollback.participants = std::move(left);
    if (std::ranges::any_of(units, [](const state_change_unit & unit) {
            return still_waiting(unit) && unit.error == yvo_e_unstable_cluster;
        }))
        take_the_ring_as_it_stands(handle, rollback);
    if (clock::now() - started > quick_sending) {
        rollback.pause = std::clamp(rollback.pause * 2, first_pause, longest_pause);
        rollback.next_sending = clock::now() + rollback.pause;
    }
}

} // namespace

void deliver_kept_rollbacks(node_client_base & handle) noexcept
{
    auto & ledger = handle.rollbacks();
    if (ledger.empty()) return;
    try {
        auto due = ledger.take_due();
        for (auto & rollback : due) {
            try {
                send_once(handle, rollback);
            } catch (...) {
                log::emit_caught(log::level::error, "sending a kept rollback again");
            }
        }
        ledger.put_back(std::move(due));
    } catch (...) {
        log::emit_caught(log::level::error, "the kept rollbacks");
    }
}

} // namespace yvo::client
