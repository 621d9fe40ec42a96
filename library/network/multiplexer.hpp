#pragma once

#include "network/service.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace yvo::sys {
enum class thread_category : std::uint8_t;
} // namespace yvo::sys

namespace yvo::network {

// The event loop of the transport: one I/O context run by a fixed number of
// runner threads named "<name> mux-<i>". Started and stopped through the
// service frame; a stopped loop can be started again with fresh threads.
class multiplexer : public application::service<multiplexer>
{
public:
    multiplexer(std::string name, sys::thread_category category, std::uint64_t runners);
    ~multiplexer();

    boost::asio::io_context & context() noexcept;
    std::size_t runner_count() const noexcept;
    bool single_runner() const noexcept;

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
