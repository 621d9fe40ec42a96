#pragma once

#include "util/inplace_function.hpp"
#include "util/shared_buffer.hpp"

#include <boost/system/error_code.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace yvo {

// What one step of an exchange reports: an error, or success with the whole
// received message (empty when there are no bytes).
struct operation_result
{
    boost::system::error_code error;
    shared_buffer data;
};

// A completion step stored inside itself (never on the heap); it returns an
// error to whoever invoked it.
using completion_function = inplace_function<boost::system::error_code(operation_result), 392, 16>;

// Shared by every pending operation that may complete it; may be empty.
using completion_routine = std::shared_ptr<const completion_function>;

template <typename F> completion_routine make_completion_routine(F && step)
{
    return std::make_shared<const completion_function>(std::forward<F>(step));
}

// Invokes `routine` with `result` unless it is empty; an empty routine
// "accepts" everything.
inline boost::system::error_code invoke(const completion_routine & routine, operation_result result)
{
    if (!routine) return {};
    return (*routine)(std::move(result));
}

// Tells a routine of a failure; what the routine returns is not used.
inline void notify_error(const completion_routine & routine, const boost::system::error_code & error)
{
    if (routine) (void)(*routine)(operation_result{error, {}});
}

// The error an exception thrown inside an asynchronous step stands for: an
// allocation that failed (also one sized beyond what a container can hold) is
// ENOMEM, a system error keeps its code, anything else is ENOTRECOVERABLE.
// Logs what was caught.
boost::system::error_code error_of_current_exception(const char * where) noexcept;

// Runs one asynchronous step. An exception that escapes it must not vanish
// into the event loop (the routine would never learn the outcome and the
// exchange's pool slot would stay taken): it reaches the routine as an error.
template <typename Step> void guard_step(const completion_routine & routine, Step && step) noexcept
{
    try {
        std::forward<Step>(step)();
        return;
    } catch (...) {
        const auto error = error_of_current_exception("an asynchronous step");
        try {
            notify_error(routine, error);
        } catch (...) {
            (void)error_of_current_exception("the error routine of an asynchronous step");
        }
    }
}

// One asynchronous request: the message, the buffers its pieces point into
// (kept alive until the exchange is over), the caller's routine and the
// object the reply is decoded into (may be empty).
template <typename Message> struct async_query
{
    Message request;
    std::vector<shared_buffer> payload_buffers;
    completion_routine completion;
    std::shared_ptr<Message> reply;
};

} // namespace yvo
