#pragma once

#include <boost/system/error_code.hpp>

// A reader sends a whole read again when a node leaves one of its exchanges
// unanswered past the handle's time-out (readers/late_read_retries.hpp).
// While one attempt of such a read runs on a thread, its steps do not wait
// on their own beyond that time-out: a single request that meets it ends at
// once instead of looking the node up again, and a look-up ends at its first
// node that meets it instead of asking the next (each node that does not
// answer costs one more time-out), and a retrying step inside the
// attempt sends its part once, the read's own retry covering it. So the
// read ends within its attempts' time-outs and the pauses between them.

namespace yvo::client {

namespace detail {
inline thread_local int read_attempts_running = 0;
} // namespace detail

class read_attempt_scope
{
  public:
    read_attempt_scope() noexcept { ++detail::read_attempts_running; }
    ~read_attempt_scope() { --detail::read_attempts_running; }
    read_attempt_scope(const read_attempt_scope &) = delete;
    read_attempt_scope & operator=(const read_attempt_scope &) = delete;

    // Whether an attempt of a retried read runs on this thread.
    static bool active() noexcept { return detail::read_attempts_running != 0; }
    // Whether `error` of an exchange ends the step that met it: a time-out
    // within an attempt.
    static bool ends_step(const boost::system::error_code & error) noexcept
    {
        return active() && is_time_out(error);
    }
    // Whether `error` of an exchange is the time-out it met.
    static bool is_time_out(const boost::system::error_code & error) noexcept
    {
        return error == boost::system::errc::timed_out || error == boost::system::errc::operation_canceled;
    }
};

} // namespace yvo::client
