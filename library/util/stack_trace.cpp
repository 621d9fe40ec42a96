#include "util/stack_trace.hpp"

#include <exception>

namespace yvo {

stack_trace_type::scope stack_trace_type::set_current_function(std::string_view name)
{
    if (names_.size() != depth_) names_.resize(depth_);
    names_.push_back(name);
    ++depth_;
    return scope{*this};
}

void stack_trace_type::leave() noexcept
{
    --depth_;
    if (std::uncaught_exceptions() != 0) return;
    names_.resize(depth_); // shrinking: no allocation
}

stack_trace_type & stack_trace() noexcept
{
    thread_local stack_trace_type local_stack_trace;
    return local_stack_trace;
}

} // namespace yvo
