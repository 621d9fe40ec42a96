#include "network/multiplexer.hpp"

#include "util/sys/thread.hpp"
#include "util/sys/thread_affinity.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>
#include <fmt/std.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace yvo::network {

namespace {

std::atomic<detail::runner_start_hook> g_runner_start_hook{nullptr};

} // namespace

void detail::set_runner_start_hook(runner_start_hook hook) noexcept
{
    g_runner_start_hook.store(hook);
}

struct multiplexer::state
{
    struct runner_slot
    {
        sys::thread_category category{};
        std::thread thread;
    };

    using work_guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    // One context a runner, and one for a loop without runners (whose
    // handlers run in the final poll).
    explicit state(sys::thread_category category, std::uint64_t runners) : slots(runners)
    {
        for (auto & slot : slots)
            slot.category = category;
        contexts.resize(std::max<std::size_t>(1, slots.size()));
        for (auto & context : contexts)
            context = std::make_unique<boost::asio::io_context>(1);
    }

    std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
    std::vector<std::optional<work_guard>> work;
    std::vector<runner_slot> slots;
    std::atomic<std::size_t> next{0};
};

multiplexer::multiplexer(std::string name, sys::thread_category category, std::uint64_t runners)
    : service{std::move(name) + " mux"}, state_{std::make_unique<state>(category, runners)}
{
}

multiplexer::~multiplexer()
{
    stop();
}

boost::asio::io_context & multiplexer::context() noexcept
{
    return *state_->contexts.front();
}

boost::asio::io_context & multiplexer::next_context() noexcept
{
    const std::size_t turn = state_->next.fetch_add(1, std::memory_order_relaxed);
    return *state_->contexts[turn % state_->contexts.size()];
}

std::size_t multiplexer::runner_count() const noexcept
{
    return state_->slots.size();
}

bool multiplexer::single_runner() const noexcept
{
    return state_->slots.size() == 1;
}

void multiplexer::post_to_each_runner(const std::function<void()> & handler)
{
    for (auto & context : state_->contexts)
        boost::asio::post(*context, handler);
}

boost::system::error_code multiplexer::run_impl()
{
    state_->work.clear();
    for (auto & context : state_->contexts) {
        state_->work.emplace_back(context->get_executor());
        context->restart();
    }
    try {
        for (std::size_t i = 0; i < state_->slots.size(); ++i) {
            if (auto hook = g_runner_start_hook.load()) hook(i);
            state_->slots[i].thread = std::thread{[this, i] { runner(i); }};
        }
    } catch (...) {
        // A refused thread must not leave the runners already started behind:
        // the frame reports the loop as not running, so nothing would ever
        // join them.
        join_runners();
        throw;
    }
    return {};
}

void multiplexer::runner(std::size_t index)
{
    const std::string thread_name = fmt::format("{}-{}", name(), index);
    sys::name_this_thread(thread_name.c_str());
    boost::asio::io_context & context = *state_->contexts[index];
    for (;;) {
        try {
            context.run();
            return;
        } catch (const std::exception & e) {
            log::emit(log::level::error, "caught exception in {}: {}", name(), e.what());
        } catch (...) {
            log::emit(log::level::error, "unknown exception caught in {}", name());
        }
        // A handler's exception leaves the context running: its runner goes
        // on with the next handler. A stopped one ends the runner.
        if (context.stopped()) return;
    }
}

void multiplexer::join_runners()
{
    state_->work.clear();
    for (auto & context : state_->contexts)
        context->stop();
    for (auto & slot : state_->slots) {
        if (!slot.thread.joinable()) continue;
        const auto id = slot.thread.get_id();
        log::emit(log::level::debug, "joining the {} event loop thread {}", name(), fmt::format("{}", id));
        slot.thread.join();
        slot.thread = std::thread{};
        log::emit(log::level::debug, "joined the {} event loop thread {}", name(), fmt::format("{}", id));
    }
}

void multiplexer::stop_impl()
{
    log::emit(log::level::info, "stopping the {} event loop", name());
    log::emit(log::level::debug, "joining the {} event loop threads", name());
    join_runners();
    log::emit(log::level::debug, "resetting the {} event loop", name());
    for (auto & context : state_->contexts)
        context->restart();
    log::emit(log::level::debug, "polling the {} event loop", name());
    try {
        std::size_t executed = 0;
        for (auto & context : state_->contexts)
            executed += context->poll();
        if (executed > 0) {
            log::emit(log::level::debug, "executed {} remaining handlers", executed);
        }
    } catch (const boost::system::system_error & e) {
        log::emit(log::level::error, "could not execute remaining handlers: {}", e.code().message());
    } catch (...) {
        log::emit(log::level::error, "could not execute remaining handlers");
    }
    log::emit(log::level::debug, "definitely stopping the {} event loop", name());
    for (auto & context : state_->contexts)
        context->stop();
    log::emit(log::level::debug, "stopped the {} event loop", name());
}

} // namespace yvo::network
