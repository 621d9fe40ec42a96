#pragma once

namespace yvo::client::test_support {

// While one is alive, every `operator new` on the thread that made it throws
// std::bad_alloc, as when memory runs out, once the first `allowed` have
// succeeded. The test binary replaces the global allocation functions for
// this (over malloc and free, which the sanitizers still watch).
class failing_allocations
{
  public:
    explicit failing_allocations(int allowed = 0) noexcept;
    ~failing_allocations();

    failing_allocations(const failing_allocations &) = delete;
    failing_allocations & operator=(const failing_allocations &) = delete;

  private:
    int outer_allowance_;
};

} // namespace yvo::client::test_support
