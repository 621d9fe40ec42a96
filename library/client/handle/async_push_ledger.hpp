#pragma once

// What a handle knows of its asynchronous client pushes: how many are still
// in flight, and the first failure among them that no call has reported yet.
// A push with yvo_exp_batch_push_flag_asynchronous_client_push returns before
// its nodes answer; the handle's later calls wait here until they have, so
// that they run after its rows are written, and the first of them reports
// what failed.

#include <yvo/error.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;

// What a push asks once its nodes answered, run by the handle's next call
// that settles the pushes: empty, or the text of the partial failure that
// call reports (a deduplicating push that met another client's change of a
// table's time to live after it read the table's moves).
using after_answer_check = std::function<std::string(node_client_base &)>;

namespace detail {

struct async_push_books
{
    std::mutex lock;
    std::condition_variable idle;
    // Pushes handed to the pool whose exchanges have not all ended.
    std::size_t in_flight = 0;
    // The first failure not reported yet, and how many came after it.
    yvo_error_t failure = yvo_e_ok;
    std::string what;
    std::size_t more_failures = 0;
    // The buckets the nodes refused in that failure (the first few).
    std::vector<std::string> refused;
    // The checks of the pushes whose nodes all answered, not run yet.
    std::vector<std::shared_ptr<const after_answer_check>> checks;
    // Non-zero while a push is in flight or a failure or a check waits: the
    // one load every call of the handle makes.
    std::atomic<bool> attention{false};
};

} // namespace detail

// One asynchronous client push, from the moment it is handed to the pool
// until its task and every exchange it started have ended. Shared by the
// task and the exchanges' routines; the push counts as ended when the last
// of them is answered, or when the ticket goes (a task dropped unrun).
class async_push_ticket
{
  public:
    explicit async_push_ticket(std::shared_ptr<detail::async_push_books> books) noexcept;
    ~async_push_ticket();

    async_push_ticket(const async_push_ticket &) = delete;
    async_push_ticket & operator=(const async_push_ticket &) = delete;

    // An exchange is started: it owes one answered().
    void expect_answer() noexcept { open_.fetch_add(1, std::memory_order_relaxed); }
    // The task, or one exchange, has ended.
    void answered() noexcept;
    // Keeps the failure for the handle's next call (the first one only;
    // later ones are counted), with the buckets the nodes refused in it.
    void fail(yvo_error_t code, std::string_view what, std::span<const std::string> refused = {}) noexcept;
    // Before the task runs: `check` waits for the handle's next call once the
    // push ended (the pushes of one call share theirs).
    void check_once_answered(std::shared_ptr<const after_answer_check> check) noexcept
    {
        check_ = std::move(check);
    }

  private:
    void finish() noexcept;

    std::shared_ptr<detail::async_push_books> books_;
    std::shared_ptr<const after_answer_check> check_;
    // The task's own count, then one per exchange started.
    std::atomic<std::size_t> open_{1};
    std::atomic<bool> finished_{false};
};

class async_push_ledger
{
  public:
    async_push_ledger();

    // Counts a push in flight until its ticket has ended.
    std::shared_ptr<async_push_ticket> open();

    // Whether anything is in flight or waits to be reported: one load.
    bool needs_attention() const noexcept { return books_->attention.load(std::memory_order_acquire); }

    // Waits until no push is in flight, at most `limit`; false when some
    // still are then.
    bool wait_idle(std::chrono::milliseconds limit);

    // The failure kept for the next call, as the text that call reports,
    // and forgets it; a code of yvo_e_ok when there is none. `refused`: the
    // buckets the nodes refused in it, as they were named.
    struct failure
    {
        yvo_error_t code = yvo_e_ok;
        std::string text;
        std::vector<std::string> refused;
    };
    failure take_failure();
    // The checks of the pushes that ended, each once, and forgets them.
    std::vector<std::shared_ptr<const after_answer_check>> take_checks();

    std::size_t in_flight() const;

  private:
    std::shared_ptr<detail::async_push_books> books_;
};

} // namespace yvo::client
