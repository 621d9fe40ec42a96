#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace yvo::crypto {

// A fast, non-cryptographic generator (a 64-bit linear congruential step) for
// spreading load: node orders and retry delays. Several threads may draw from
// one generator at once; each draw is one atomic read-modify-write.
class thread_safe_weak_rand_generator
{
  public:
    using result_type = std::uint64_t;

    explicit thread_safe_weak_rand_generator(std::uint64_t seed) noexcept : state_{seed} {}

    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return std::numeric_limits<result_type>::max(); }

    static constexpr std::uint64_t step(std::uint64_t state) noexcept { return state * 214013u + 2531011u; }

    // Advances the state and returns the new one.
    result_type operator()() noexcept
    {
        std::uint64_t current = state_.load(std::memory_order_relaxed);
        while (!state_.compare_exchange_weak(current, step(current), std::memory_order_relaxed)) {
        }
        return step(current);
    }

    // A uniform draw from 0 to n - 1 (n > 0), free of modulo bias: the high
    // half of the 128-bit product of a draw and n, redrawn while the low half
    // falls below 2^64 mod n.
    std::uint64_t uniform_below(std::uint64_t n) noexcept;

    std::uint64_t state() const noexcept { return state_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> state_;
};

// The seed the handle gives its generators: the process id in the high half,
// exclusive-or the nanoseconds of the current time.
std::uint64_t clock_and_process_seed() noexcept;

} // namespace yvo::crypto
