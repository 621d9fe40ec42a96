#include "client/requests/rollback_ledger.hpp"

#include "log/emit.hpp"

#include <algorithm>
#include <utility>

namespace yvo::client {

namespace {

void give_up(const kept_rollback & rollback, const char * why)
{
    const auto participants = rollback.participants->sorted();
    log::emit(
        log::level::error,
        "the rollback of a transaction some node never confirmed is given up ({}): {} entr{} from '{}' on "
        "may keep their part of the changes",
        why, participants.size(), participants.size() == 1 ? "y" : "ies",
        participants.empty() ? std::string_view{} : participants.front().name());
}

} // namespace

rollback_ledger::~rollback_ledger()
{
    for (const auto & rollback : kept_)
        give_up(rollback, "the handle closed");
}

void rollback_ledger::keep(const transaction_token & token, std::unique_ptr<participant_list> participants)
{
    if (!participants || participants->empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard guard{lock_};
    if (kept_.size() >= most_kept) {
        give_up(kept_.front(), "too many kept");
        kept_.erase(kept_.begin());
    }
    kept_.push_back({token, std::move(participants), now, now, {}});
    count_.store(kept_.size(), std::memory_order_release);
}

std::vector<kept_rollback> rollback_ledger::take_due()
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard guard{lock_};
    std::vector<kept_rollback> due;
    std::vector<kept_rollback> waiting;
    for (auto & rollback : kept_) {
        if (now - rollback.kept_at > longest_kept)
            give_up(rollback, "kept too long");
        else if (rollback.next_sending <= now)
            due.push_back(std::move(rollback));
        else
            waiting.push_back(std::move(rollback));
    }
    kept_ = std::move(waiting);
    count_.store(kept_.size() + due.size(), std::memory_order_release);
    return due;
}

void rollback_ledger::put_back(std::vector<kept_rollback> left)
{
    const std::lock_guard guard{lock_};
    for (auto & rollback : left)
        if (rollback.participants && !rollback.participants->empty()) kept_.push_back(std::move(rollback));
    count_.store(kept_.size(), std::memory_order_release);
}

} // namespace yvo::client
