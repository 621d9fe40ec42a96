#pragma once

#include "serialization/measurement.hpp"

#include <tbb/cache_aligned_allocator.h>
#include <tbb/concurrent_vector.h>
#include <tbb/scalable_allocator.h>
#include <tbb/spin_rw_mutex.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::perf {

using measurement_list = std::vector<measurement, tbb::scalable_allocator<measurement>>;

// The profile a node attached to one reply.
struct function_profile
{
    std::string name;
    measurement_list measurements;
};

} // namespace yvo::perf

namespace yvo::client {

// Collects the request profiles that nodes attach to their replies. Created
// disabled; while disabled, recording costs one byte test.
class perf_tracker
{
  public:
    using profile_list =
        tbb::concurrent_vector<perf::function_profile, tbb::cache_aligned_allocator<perf::function_profile>>;

    // Records one profile; nothing when disabled or without measurements.
    // Any number of reply threads may record at once.
    void append(std::string_view name, std::span<const perf::measurement> measurements);

    void set_enabled(bool enabled) noexcept { enabled_.store(enabled, std::memory_order_relaxed); }
    bool enabled() const noexcept { return enabled_.load(std::memory_order_relaxed); }

    // A copy of the profiles recorded so far, taken while no append runs.
    std::vector<perf::function_profile> profiles() const;

    // Forgets every profile, while no append runs.
    void clear();

  private:
    std::atomic<bool> enabled_{false};
    mutable tbb::spin_rw_mutex lock_;
    profile_list profiles_;
};

} // namespace yvo::client
