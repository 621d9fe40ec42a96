#include "client/handle/async_push_ledger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace yvo::client {

async_push_ticket::async_push_ticket(std::shared_ptr<detail::async_push_books> books) noexcept
    : books_{std::move(books)}
{
}

async_push_ticket::~async_push_ticket()
{
    // The task never ran, or an exchange's routine went without being
    // called: nothing says its rows were written.
    if (open_.load(std::memory_order_acquire) != 0)
        fail(yvo_e_internal_local, "the push was dropped before every node answered it (its handle was "
                                   "closing or its thread pool could not run it)");
    finish();
}

void async_push_ticket::answered() noexcept
{
    if (open_.fetch_sub(1, std::memory_order_acq_rel) == 1) finish();
}

void async_push_ticket::fail(yvo_error_t code, std::string_view what,
                             std::span<const std::string> refused) noexcept
{
    const std::lock_guard lock{books_->lock};
    if (books_->failure != yvo_e_ok) {
        ++books_->more_failures;
        return;
    }
    books_->failure = code;
    try {
        books_->what.assign(what);
        books_->refused.assign(refused.begin(), refused.end());
    } catch (...) {
        // Without memory for the text the code is still reported.
        books_->what.clear();
        books_->refused.clear();
    }
    books_->attention.store(true, std::memory_order_release);
}

void async_push_ticket::finish() noexcept
{
    if (finished_.exchange(true, std::memory_order_acq_rel)) return;
    const std::lock_guard lock{books_->lock};
    if (check_ && std::ranges::find(books_->checks, check_) == books_->checks.end()) {
        try {
            books_->checks.push_back(check_);
        } catch (...) {
            // Without memory for the check the push is reported as failed.
            if (books_->failure == yvo_e_ok) books_->failure = yvo_e_partial_failure;
        }
    }
    if (--books_->in_flight == 0) {
        books_->attention.store(books_->failure != yvo_e_ok || !books_->checks.empty(),
                                std::memory_order_release);
        books_->idle.notify_all();
    }
}

async_push_ledger::async_push_ledger() : books_{std::make_shared<detail::async_push_books>()} {}

std::shared_ptr<async_push_ticket> async_push_ledger::open()
{
    auto ticket = std::make_shared<async_push_ticket>(books_);
    const std::lock_guard lock{books_->lock};
    ++books_->in_flight;
    books_->attention.store(true, std::memory_order_release);
    return ticket;
}

bool async_push_ledger::wait_idle(std::chrono::milliseconds limit)
{
    std::unique_lock lock{books_->lock};
    return books_->idle.wait_for(lock, limit, [this] { return books_->in_flight == 0; });
}

async_push_ledger::failure async_push_ledger::take_failure()
{
    const std::lock_guard lock{books_->lock};
    if (books_->failure == yvo_e_ok) return {};
    failure taken{books_->failure, {}, std::move(books_->refused)};
    books_->refused.clear();
    // The node's text ends its sentence already ("... has been denied."):
    // this one goes on after it.
    std::string_view what = books_->what;
    while (what.ends_with('.'))
        what.remove_suffix(1);
    taken.text = fmt::format(
        "An asynchronous client push of this handle failed after its call had returned: {}{}. This call was "
        "not run. The rows that push sent to the failed nodes may be missing: read the pushed range back "
        "before pushing it again.",
        what.empty() ? std::string_view{"(no detail)"} : what,
        books_->more_failures == 0 ? std::string{}
                                   : fmt::format(" (and {} more failed exchanges)", books_->more_failures));
    books_->failure = yvo_e_ok;
    books_->what.clear();
    books_->more_failures = 0;
    books_->attention.store(books_->in_flight != 0 || !books_->checks.empty(), std::memory_order_release);
    return taken;
}

std::vector<std::shared_ptr<const after_answer_check>> async_push_ledger::take_checks()
{
    const std::lock_guard lock{books_->lock};
    auto taken = std::move(books_->checks);
    books_->checks.clear();
    books_->attention.store(books_->in_flight != 0 || books_->failure != yvo_e_ok, std::memory_order_release);
    return taken;
}

std::size_t async_push_ledger::in_flight() const
{
    const std::lock_guard lock{books_->lock};
    return books_->in_flight;
}

} // namespace yvo::client
