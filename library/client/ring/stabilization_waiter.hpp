#pragma once

#include "crypto/weak_rand.hpp"

#include <chrono>
#include <cstdint>

namespace yvo::client {

// The waiting state of the retries of one call that met a transient
// conflict: pauses grow by one base step (50 to 250 ms, drawn once) each time.
template <typename Clock = std::chrono::system_clock> struct stabilization_waiter
{
    static constexpr std::uint64_t min_step_ms = 50;
    static constexpr std::uint64_t step_choices = 201;

    stabilization_waiter(std::int64_t max_wait_ms, crypto::thread_safe_weak_rand_generator & generator)
        : base_delay{static_cast<std::int64_t>(min_step_ms + generator.uniform_below(step_choices))},
          max_wait{max_wait_ms}, start{Clock::now()}, delay{base_delay}
    {
    }

    bool expired() const { return Clock::now() - start >= max_wait; }

    std::chrono::milliseconds base_delay;
    std::chrono::milliseconds max_wait;
    typename Clock::time_point start;
    std::chrono::milliseconds delay;
};

} // namespace yvo::client
