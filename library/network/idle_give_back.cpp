#include "network/idle_give_back.hpp"

#include "log/emit_caught.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace yvo::network {

// Shared with the pending wait, so that a wait the destructor cancels finds
// its state alive. `lock` orders every use of the timer: the first end
// after a give-back arms it, and only the wait's handler re-arms it.
struct idle_give_back::state : std::enable_shared_from_this<state>
{
    state(boost::asio::io_context & context, std::chrono::milliseconds wait, std::function<void()> action)
        : timer{context}, delay{wait}, give_back{std::move(action)}
    {
    }

    void arm()
    {
        ends_at_arm = ends.load();
        timer.expires_after(delay);
        timer.async_wait([held = shared_from_this()](const boost::system::error_code & error) {
            if (!error) held->waited();
        });
    }

    void waited()
    {
        {
            const std::lock_guard guard{lock};
            if (stopped) {
                armed.store(false);
                return;
            }
            // An exchange ended meanwhile: the handle is not idle yet.
            if (ends.load() != ends_at_arm) {
                arm();
                return;
            }
            armed.store(false);
            // Held until the give-back is over: the destructor waits for it.
            running = true;
        }
        try {
            give_back();
        } catch (...) {
            log::emit_caught(log::level::warning, "the give-back of an idle handle's memory");
        }
        const std::lock_guard guard{lock};
        running = false;
        done.notify_all();
    }

    boost::asio::steady_timer timer;
    std::chrono::milliseconds delay;
    std::function<void()> give_back;
    std::atomic<std::uint64_t> ends{0};
    std::atomic<bool> armed{false};
    std::mutex lock;
    std::condition_variable done;
    std::uint64_t ends_at_arm = 0;
    bool stopped = false;
    bool running = false;
};

idle_give_back::idle_give_back(boost::asio::io_context & context, std::chrono::milliseconds delay,
                               std::function<void()> give_back)
    : state_{std::make_shared<state>(context, delay, std::move(give_back))}
{
}

idle_give_back::~idle_give_back()
{
    std::unique_lock guard{state_->lock};
    state_->stopped = true;
    state_->timer.cancel();
    state_->done.wait(guard, [&] { return !state_->running; });
}

void idle_give_back::exchange_ended() noexcept
{
    state_->ends.fetch_add(1);
    if (state_->armed.load()) return;
    try {
        const std::lock_guard guard{state_->lock};
        if (state_->stopped || state_->armed.load()) return;
        state_->armed.store(true);
        state_->arm();
    } catch (...) {
        // Without a timer the handle keeps its buffers until the next end.
        state_->armed.store(false);
    }
}

} // namespace yvo::network
