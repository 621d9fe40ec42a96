#pragma once

// The end of the call under way on this thread, when one bounds the call
// whole rather than each of its exchanges: a call of many steps (a change
// of a table's time to live, which moves its rows shard by shard) would
// otherwise wait its time-out for a node that stopped at each step. While a
// scope holds one, every exchange this thread starts and every wait for a
// node's answer ends by it, whatever time-out it was given.

#include <chrono>
#include <optional>

namespace yvo::network {

using call_clock = std::chrono::steady_clock;

// The deadline of this thread's call; none outside a call_deadline_scope.
std::optional<call_clock::time_point> call_deadline() noexcept;

// `timeout` cut to what is left of this thread's call (0 once it is over).
std::chrono::milliseconds within_call(std::chrono::milliseconds timeout) noexcept;

// `deadline`, or this thread's call's when it comes first.
call_clock::time_point within_call(call_clock::time_point deadline) noexcept;

// Bounds this thread's calls by `deadline` while it lives, the outer bound
// restored after it. A scope inside another may end later than it: the
// steps that end a call (a rollback, the release of a claim) run past the
// call's deadline by a short grace, so that they reach the nodes that answer.
class call_deadline_scope
{
  public:
    // None: the calls of this thread are not bounded whole while it lives.
    explicit call_deadline_scope(std::optional<call_clock::time_point> deadline) noexcept;
    ~call_deadline_scope();
    call_deadline_scope(const call_deadline_scope &) = delete;
    call_deadline_scope & operator=(const call_deadline_scope &) = delete;

  private:
    std::optional<call_clock::time_point> outer_;
};

} // namespace yvo::network
