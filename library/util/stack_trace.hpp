#pragma once

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace yvo {

// The flat-interface functions running on the calling thread, outermost
// first. Error messages and traced log records name them.
class stack_trace_type
{
  public:
    // Leaves the function when destroyed.
    class [[nodiscard]] scope
    {
      public:
        explicit scope(stack_trace_type & trace) noexcept : trace_{&trace} {}
        scope(const scope &) = delete;
        scope & operator=(const scope &) = delete;
        ~scope() { trace_->leave(); }

      private:
        stack_trace_type * trace_;
    };

    // Enters a function; `name` must outlive the trace (a literal).
    scope set_current_function(std::string_view name);

    // While an exception propagates, the names of the frames it leaves stay
    // here, so that the handler that catches it can still name them.
    std::span<const std::string_view> names() const noexcept { return names_; }
    std::uint64_t depth() const noexcept { return depth_; }

  private:
    void leave() noexcept;

    std::vector<std::string_view, tbb::scalable_allocator<std::string_view>> names_;
    std::uint64_t depth_ = 0;
};

// The calling thread's trace, created empty on first use.
stack_trace_type & stack_trace() noexcept;

} // namespace yvo
