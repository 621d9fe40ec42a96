#pragma once

// Timing a subject beside its baseline in the same iteration: each side adds
// its own seconds, and the counters report both per iteration and "ratio",
// subject time over baseline time.

#include <benchmark/benchmark.h>

#include <chrono>

namespace yvo::bench {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

inline void report(benchmark::State & state, double subject, double baseline)
{
    state.counters["subject_ms"] = subject * 1e3 / static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = baseline * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0.0;
}

} // namespace yvo::bench
