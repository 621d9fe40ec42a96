// Result columns and their sketches, each measured beside a baseline on the
// same data in the same iteration; the counter "ratio" is subject time over
// baseline time.
//   tdigest   the t-digest of 1 M random doubles (copied, sorted, one
//             centroid per run, compressed) beside std::sort of a copy of
//             the same array
//   op_less   op_less over two 10 M-point int64 columns with the same
//             timestamps beside a plain two-cursor merge that writes 0/1

#include "once_through.hpp"
#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_comparison.hpp"
#include "records/aggregation/tdigest_runs.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

using yvo::bench::clock_type;
using yvo::bench::report;
using yvo::bench::seconds_since;

void tdigest_beside_sort(benchmark::State & state)
{
    std::vector<double> values(yvo::bench::once_sized<std::size_t>(1'000'000));
    std::mt19937_64 rng{11};
    std::uniform_real_distribution<double> u{-1e6, 1e6};
    for (double & x : values)
        x = u(rng);

    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        yvo::tdigest digest;
        yvo::tdigest_values runs(values.begin(), values.end());
        yvo::assign_runs(digest, runs);
        digest.compress();
        benchmark::DoNotOptimize(digest.centroids.data());
        subject += seconds_since(start);

        std::vector<double> copy = values;
        start = clock_type::now();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
        baseline += seconds_since(start);
    }
    report(state, subject, baseline);
}

yvo::query::column_ptr int_column(std::size_t n, std::uint64_t seed)
{
    auto column = yvo::query::make_result_column(yvo_query_result_int64);
    auto & s = std::get<yvo::detail::result_column_storage<std::int64_t>>(column->storage);
    s.reserve(n);
    std::mt19937_64 rng{seed};
    std::uniform_int_distribution<std::int64_t> v{-1000, 1000};
    for (std::size_t i = 0; i < n; ++i)
        s.push_back({static_cast<std::int64_t>(i), 0}, v(rng));
    return column;
}

void op_less_beside_merge(benchmark::State & state)
{
    const std::size_t points = yvo::bench::once_sized<std::size_t>(10'000'000);
    const auto left = int_column(points, 1);
    const auto right = int_column(points, 2);
    const auto & l = std::get<yvo::detail::result_column_storage<std::int64_t>>(left->storage);
    const auto & r = std::get<yvo::detail::result_column_storage<std::int64_t>>(right->storage);

    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        const auto result = yvo::query::op_less(left, right);
        benchmark::DoNotOptimize(result.get());
        subject += seconds_since(start);

        start = clock_type::now();
        std::vector<yvo::timespec> timestamps;
        std::vector<std::int64_t> values;
        timestamps.reserve(2 * points);
        values.reserve(2 * points);
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < l.size() && j < r.size()) {
            if (l.timestamps[i] == r.timestamps[j]) {
                timestamps.push_back(l.timestamps[i]);
                values.push_back(l.values[i] < r.values[j] ? 1 : 0);
                ++i;
                ++j;
            } else if (l.timestamps[i] < r.timestamps[j]) {
                ++i;
            } else {
                ++j;
            }
        }
        benchmark::DoNotOptimize(values.data());
        baseline += seconds_since(start);
    }
    report(state, subject, baseline);
}

BENCHMARK(tdigest_beside_sort)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(5));
BENCHMARK(op_less_beside_merge)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
