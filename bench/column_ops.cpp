// Column operators and transformations, each measured beside a hand-written
// loop on the same data in the same iteration; the counter "ratio" is
// subject time over baseline time.
//   add             double + double over two 10 M-point columns whose
//                   timestamps interleave (every second point of each has a
//                   partner), beside a hand-written merge loop that adds the
//                   matched pairs and writes NaN for the unmatched ones
//   moving_average  moving_average(100) over 10 M doubles (a transformed
//                   copy of the column), beside a plain running-sum loop
//                   that makes the same column: the timestamps copied, each
//                   value the mean of the non-NaN values among the last 100

#include "once_through.hpp"
#include "query_results/columns/column_arithmetic.hpp"
#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_transformations.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

using yvo::bench::clock_type;
using yvo::bench::report;
using yvo::bench::seconds_since;
using double_storage = yvo::detail::result_column_storage<double>;

const std::size_t points = yvo::bench::once_sized<std::size_t>(10'000'000);

// Points at every `step` seconds from `first`.
yvo::query::column_ptr double_column(std::size_t n, std::int64_t first, std::int64_t step, std::uint64_t seed)
{
    auto column = yvo::query::make_result_column(yvo_query_result_double);
    auto & s = std::get<double_storage>(column->storage);
    s.reserve(n);
    std::mt19937_64 rng{seed};
    std::uniform_real_distribution<double> u{-1e3, 1e3};
    for (std::size_t i = 0; i < n; ++i)
        s.push_back({first + static_cast<std::int64_t>(i) * step, 0}, u(rng));
    return column;
}

void add_beside_merge(benchmark::State & state)
{
    // Left at 0, 2, 4, ...; right at 0, 3, 6, ...: a third of each meets a
    // partner, the rest are unmatched.
    const auto left = double_column(points, 0, 2, 1);
    const auto right = double_column(points, 0, 3, 2);
    const auto & l = std::get<double_storage>(left->storage);
    const auto & r = std::get<double_storage>(right->storage);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        const auto sum = left + right;
        benchmark::DoNotOptimize(sum.get());
        subject += seconds_since(start);

        start = clock_type::now();
        std::vector<yvo::timespec> timestamps;
        std::vector<double> values;
        timestamps.reserve(2 * points);
        values.reserve(2 * points);
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < l.size() && j < r.size()) {
            if (l.timestamps[i] == r.timestamps[j]) {
                timestamps.push_back(l.timestamps[i]);
                values.push_back(l.values[i] + r.values[j]);
                ++i;
                ++j;
            } else if (l.timestamps[i] < r.timestamps[j]) {
                timestamps.push_back(l.timestamps[i]);
                values.push_back(nan);
                ++i;
            } else {
                timestamps.push_back(r.timestamps[j]);
                values.push_back(nan);
                ++j;
            }
        }
        for (; i < l.size(); ++i) {
            timestamps.push_back(l.timestamps[i]);
            values.push_back(nan);
        }
        for (; j < r.size(); ++j) {
            timestamps.push_back(r.timestamps[j]);
            values.push_back(nan);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(timestamps.data());
        baseline += seconds_since(start);
    }
    report(state, subject, baseline);
}

void moving_average_beside_running_sum(benchmark::State & state)
{
    constexpr std::size_t window = 100;
    const auto column = double_column(points, 0, 1, 3);
    const auto & in = std::get<double_storage>(column->storage).values;
    const auto & timestamps = std::get<double_storage>(column->storage).timestamps;
    const std::vector<yvo::query::transformation_parameter> parameters{
        yvo::query::transformation_parameter{std::uint64_t{window}}};

    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        const auto averaged =
            yvo::query::apply_transformation(column, yvo::transformation_type::moving_average, parameters);
        benchmark::DoNotOptimize(averaged.get());
        subject += seconds_since(start);

        start = clock_type::now();
        std::vector<yvo::timespec> times(timestamps.begin(), timestamps.end());
        std::vector<double> out(in.size());
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (!std::isnan(in[i])) {
                sum += in[i];
                ++count;
            }
            if (i >= window && !std::isnan(in[i - window])) {
                sum -= in[i - window];
                --count;
            }
            out[i] = count != 0 ? sum / static_cast<double>(count) : in[i];
        }
        benchmark::DoNotOptimize(times.data());
        benchmark::DoNotOptimize(out.data());
        baseline += seconds_since(start);
    }
    report(state, subject, baseline);
}

BENCHMARK(add_beside_merge)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(moving_average_beside_running_sum)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(5));

} // namespace YVO_FILE_ID
