#pragma once

#include "network/service.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace yvo::sys {
enum class thread_category : std::uint8_t;
} // namespace yvo::sys

namespace yvo::network {

// The event loop of the transport: a fixed number of runner threads named
// "<name> mux-<i>", each running an I/O context of its own; a connection's
// work runs on the context it was made on. Runners that shared one context
// woke each other for every completion (about 25 futex calls a round trip at
// seven runners, and twice the CPU time of one runner for the same small
// calls): a context a runner keeps the hand-offs to what a call needs.
// Started and stopped through the service frame; a stopped loop can be
// started again with fresh threads.
class multiplexer : public application::service<multiplexer>
{
  public:
    multiplexer(std::string name, sys::thread_category category, std::uint64_t runners);
    ~multiplexer();

    // The first runner's context (the only one of a loop without runners).
    boost::asio::io_context & context() noexcept;
    // The context for a new connection: each runner's in turn.
    boost::asio::io_context & next_context() noexcept;
    std::size_t runner_count() const noexcept;
    bool single_runner() const noexcept;
    // Queues `handler` once on each runner's context, to run on that
    // runner's thread after what it holds queued already (on a loop without
    // runners, in its final poll).
    void post_to_each_runner(const std::function<void()> & handler);

  private:
    friend class application::service<multiplexer>;

    boost::system::error_code run_impl();
    void stop_impl();
    void join_runners();
    void runner(std::size_t index);

    struct state;
    std::unique_ptr<state> state_;
};

namespace detail {

// Called before each runner thread is started; tests make it throw to see how
// a refused thread is handled. Null in normal use.
using runner_start_hook = void (*)(std::size_t index);
void set_runner_start_hook(runner_start_hook hook) noexcept;

} // namespace detail

} // namespace yvo::network
