#pragma once

// A call through the flat interface, timed, with the handle's last error
// after it: the soaks' one way of running a statement or a push and keeping
// what it answered.

#include <yvo/yvo.h>

#include <chrono>
#include <functional>
#include <string>

namespace yvo::soak {

struct answer
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::chrono::milliseconds took{0};
};

// The call under way, for a report of a call that never returns: the
// timed helpers note it as they start.
void note_call(const std::string & what);
std::string noted_call();

// Runs `call` and reads the handle's last error after it.
answer timed_call(yvo_handle_t handle, const std::function<yvo_error_t()> & call);
// yvo_query of `text`, releasing the result; `read`, when given, sees the
// result first (also after a partial failure).
answer timed_query(yvo_handle_t handle, const std::string & text,
                   const std::function<void(const yvo_query_result_t &)> & read = {});

} // namespace yvo::soak
