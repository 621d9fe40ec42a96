#pragma once

// A call through the flat interface, timed, with the handle's last error
// after it: the soaks' one way of running a statement or a push and keeping
// what it answered.

#include <yvo/yvo.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace yvo::soak {

struct answer
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::chrono::milliseconds took{0};
    // The answer came while an answer forged on the path reached the
    // client (forged_answer_count): `code` is then yvo_e_partial_failure,
    // the outcome is unknown and left to the read back, and `message`
    // begins with what the call answered.
    bool forged = false;
};

// A count that rises with each answer forged on the path that the client
// cannot tell from the node's own: on a plain link, an earlier bare result
// (no request id) played back. The soak of a plain cluster sets it; unset,
// no answer is taken as forged.
void count_forged_answers(std::function<std::size_t()> count);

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

// The median of the times the run's calls took so far: a baseline of the
// run's own, which a loaded machine slows as it slows every call, for the
// bounds of what a call may take.
class median_call
{
  public:
    void add(std::chrono::milliseconds took) { times_.push_back(took); }
    std::chrono::milliseconds median() const;
    std::size_t calls() const noexcept { return times_.size(); }

  private:
    std::vector<std::chrono::milliseconds> times_;
};

} // namespace yvo::soak
