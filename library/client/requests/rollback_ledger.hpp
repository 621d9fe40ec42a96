#pragma once

// The rollbacks some node never confirmed: it ended, or stayed silent,
// before the rollback reached it, and the call answered that the node's
// part may stand. The handle keeps each such rollback, with the node's
// participants and the transaction's token, and sends it again at the start
// of its next calls until the node answers (kept_rollback_delivery.hpp), so
// that the change settles whole or not at all once the node is back, before
// the next call reads or changes what it holds. A node takes a transaction
// back once however often it is told.

#include "client/requests/participant_list.hpp"
#include "client/requests/transaction_token.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace yvo::client {

struct kept_rollback
{
    transaction_token token;
    std::unique_ptr<participant_list> participants;
    std::chrono::steady_clock::time_point kept_at;
    // Not sent again before this: a sending that waited for a node that
    // did not answer makes the next one wait longer, so that the calls made
    // while a node is silent do not each wait for it.
    std::chrono::steady_clock::time_point next_sending;
    std::chrono::milliseconds pause{0};
};

class rollback_ledger
{
  public:
    // At most this many are kept; the oldest goes first, logged.
    static constexpr std::size_t most_kept = 256;
    // A rollback kept this long is given up, logged.
    static constexpr std::chrono::hours longest_kept{1};

    rollback_ledger() = default;
    rollback_ledger(const rollback_ledger &) = delete;
    rollback_ledger & operator=(const rollback_ledger &) = delete;
    // What is still kept when the handle closes is given up, logged.
    ~rollback_ledger();

    void keep(const transaction_token & token, std::unique_ptr<participant_list> participants);

    // One load: whether any rollback is kept.
    bool empty() const noexcept { return count_.load(std::memory_order_acquire) == 0; }

    // Takes out the rollbacks due for a sending now (those given up are
    // logged and dropped); the caller puts back those still unconfirmed.
    std::vector<kept_rollback> take_due();
    void put_back(std::vector<kept_rollback> left);

  private:
    mutable std::mutex lock_;
    std::vector<kept_rollback> kept_;
    std::atomic<std::size_t> count_{0};
};

} // namespace yvo::client
