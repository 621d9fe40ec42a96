#pragma once

// A subject and its baseline measured on the same data in the same
// iteration; the counter "ratio" is subject time over baseline time.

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

// Times subject() and then baseline() once an iteration; each returns what
// must not be optimised away. Each runs once untimed first: that call faults
// in the memory (and fills the allocator's caches) that every later call
// reuses, a cost a process pays once, which would otherwise weigh on one side
// only when the baseline's buffers were made before the loop.
template <typename Subject, typename Baseline>
void side_by_side(benchmark::State & state, Subject && subject, Baseline && baseline)
{
    benchmark::DoNotOptimize(subject());
    benchmark::DoNotOptimize(baseline());
    double subject_seconds = 0;
    double baseline_seconds = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        auto subject_result = subject();
        benchmark::DoNotOptimize(subject_result);
        subject_seconds += seconds_since(start);

        start = clock_type::now();
        auto baseline_result = baseline();
        benchmark::DoNotOptimize(baseline_result);
        baseline_seconds += seconds_since(start);
    }
    report(state, subject_seconds, baseline_seconds);
}

} // namespace yvo::bench
