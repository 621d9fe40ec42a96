#pragma once

// Run-time choice of the kernels' implementation. Every front picks the
// widest instruction set the processor has; tests (and benchmarks) can pin
// the portable scalar path to check that both give the same results.

#include <atomic>

namespace yvo::simd {

enum class instruction_set
{
    scalar,
    avx2,
};

namespace detail {
extern std::atomic<instruction_set> active_set;
} // namespace detail

// The instruction set the fronts use now.
inline instruction_set active_instruction_set() noexcept
{
    return detail::active_set.load(std::memory_order_relaxed);
}

inline bool use_avx2() noexcept
{
    return active_instruction_set() == instruction_set::avx2;
}

// The widest instruction set this processor supports (AVX2 needs FMA too).
instruction_set best_instruction_set() noexcept;

// Pins the fronts to `set`, capped at what the processor supports; returns
// the set now in use.
instruction_set select_instruction_set(instruction_set set) noexcept;

// Pins an instruction set for the lifetime of the object, then restores the
// previous one.
class scoped_instruction_set
{
  public:
    explicit scoped_instruction_set(instruction_set set) noexcept : previous_{active_instruction_set()}
    {
        select_instruction_set(set);
    }
    ~scoped_instruction_set() { select_instruction_set(previous_); }
    scoped_instruction_set(const scoped_instruction_set &) = delete;
    scoped_instruction_set & operator=(const scoped_instruction_set &) = delete;

  private:
    instruction_set previous_;
};

} // namespace yvo::simd
