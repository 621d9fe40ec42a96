#pragma once

// CI runs every benchmark once, under the sanitizers, to see that it runs
// and passes its own checks, not to time it (run_once.sh, which sets
// YVO_BENCH_ONCE): then the sizes a benchmark sets itself (its rows, its
// events) are a hundredth, its fixed iterations one and its minimum time
// the least. A benchmark whose size is an argument runs its smallest one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace yvo::bench {

inline bool once_through()
{
    static const bool set = std::getenv("YVO_BENCH_ONCE") != nullptr;
    return set;
}

template <typename Count> Count once_sized(Count full)
{
    return once_through() ? std::max<Count>(full / 100, 1) : full;
}

inline benchmark::IterationCount once_iterations(benchmark::IterationCount full)
{
    return once_through() ? 1 : full;
}

inline double once_min_time(double full)
{
    return once_through() ? 1e-6 : full;
}

} // namespace yvo::bench
