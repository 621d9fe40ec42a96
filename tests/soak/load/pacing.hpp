#pragma once

// A thread's pause between calls, cut short when the load stops.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace soak_load {

inline void pause_between_calls(const std::atomic<bool> & running, std::chrono::milliseconds pause)
{
    constexpr std::chrono::milliseconds step{20};
    for (auto left = pause; left.count() > 0 && running.load(); left -= step)
        std::this_thread::sleep_for(std::min(left, step));
}

} // namespace soak_load
