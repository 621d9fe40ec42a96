// The time-window kernel measured beside a plain reduction on the same data
// in the same iteration; the counter "ratio" is subject time over baseline
// time.
//   time_window_sum  the time-window sum over 1 M doubles, one row a
//                    millisecond, in tumbling windows of one second (1 000
//                    rows each), beside simd::sum of the same array

#include "kernel/insertion/window_kernels.hpp"
#include "kernel/aggregators/window_map.hpp"
#include "kernel/objects/kernel_column.hpp"
#include "once_through.hpp"
#include "side_by_side.hpp"
#include "simd/range_functions.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>

namespace YVO_FILE_ID {

using yvo::bench::clock_type;
using yvo::bench::report;
using yvo::bench::seconds_since;
namespace kernel = yvo::kernel;

void time_window_sum_beside_simd_sum(benchmark::State & state)
{
    const std::size_t rows = yvo::bench::once_sized<std::size_t>(1'000'000);
    kernel::column<double> input;
    std::mt19937_64 rng{7};
    std::uniform_real_distribution<double> u{-1e3, 1e3};
    for (std::size_t i = 0; i < rows; ++i) {
        input.timestamps.push_back(std::chrono::nanoseconds{static_cast<std::int64_t>(i) * 1'000'000});
        input.values.push_back(u(rng));
    }
    const yvo::time::duration second{0, 0, 0, 1, 0};

    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        yvo::timeseries_payload<double> sums;
        kernel::result_sink sink{sums};
        kernel::window_map windows;
        const auto error = kernel::time_windows(sink, windows, yvo::aggregation_type::sum, second, second,
                                                yvo::timespec::null(), input, input.timestamps.begin(),
                                                input.timestamps.end());
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(sums.values.data());
        subject += seconds_since(start);

        start = clock_type::now();
        const double total = yvo::simd::sum(input.values.data(), input.values.data() + input.values.size());
        benchmark::DoNotOptimize(total);
        baseline += seconds_since(start);
        // Every window but possibly the last, still open, is appended.
        if (error || sums.values.size() + 1 < rows / 1000) state.SkipWithError("windows missing");
    }
    report(state, subject, baseline);
}

BENCHMARK(time_window_sum_beside_simd_sum)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(20));

} // namespace YVO_FILE_ID
