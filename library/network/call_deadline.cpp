#include "network/call_deadline.hpp"

#include <algorithm>

namespace yvo::network {

namespace {

thread_local std::optional<call_clock::time_point> this_call_deadline;

} // namespace

std::optional<call_clock::time_point> call_deadline() noexcept
{
    return this_call_deadline;
}

std::chrono::milliseconds within_call(std::chrono::milliseconds timeout) noexcept
{
    if (!this_call_deadline) return timeout;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*this_call_deadline - call_clock::now());
    return std::clamp(left, std::chrono::milliseconds{0}, timeout);
}

call_clock::time_point within_call(call_clock::time_point deadline) noexcept
{
    return this_call_deadline ? std::min(deadline, *this_call_deadline) : deadline;
}

call_deadline_scope::call_deadline_scope(std::optional<call_clock::time_point> deadline) noexcept
    : outer_{this_call_deadline}
{
    this_call_deadline = deadline;
}

call_deadline_scope::~call_deadline_scope()
{
    this_call_deadline = outer_;
}

} // namespace yvo::network
