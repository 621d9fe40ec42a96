// Window insertion and the q-digest, each measured beside a baseline on the
// same data in the same iteration; the counter "ratio" is subject time over
// baseline time.
//   time_window_insert  table_insert of 100 k rows in 10 partitions into a
//                       time window (sum, 10 s windows every 5 s) beside a
//                       hand loop that buckets the rows by partition and
//                       window in a hash map and folds their sums
//   qdigest             the q-digest of 1 M random int64 beside std::sort
//                       of a copy of the same array

#include "kernel/insertion/table_insert.hpp"
#include "kernel/objects/kernel_column.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "once_through.hpp"
#include "side_by_side.hpp"

#include <absl/container/flat_hash_map.h>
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
namespace kernel = yvo::kernel;

kernel::window_info time_window_info()
{
    kernel::window_info info;
    info.columns.emplace(kernel::ts_column_index{1}, kernel::window_info::column{"k", 2});
    info.columns.emplace(kernel::ts_column_index{2}, kernel::window_info::column{"v", 0});
    info.partition_columns.push_back(1);
    info.aggregations.emplace(
        kernel::ts_column_index{10},
        kernel::window_info::aggregation{static_cast<std::uint8_t>(yvo::aggregation_type::sum), 2, "s", 0});
    info.window_size = yvo::time::duration{0, 0, 0, 10, 0};
    info.hop_size = yvo::time::duration{0, 0, 0, 5, 0};
    info.watermark = 60;
    return info;
}

// The sum of every 10 s window (every 5 s) of each partition: each row folds
// into the two windows that hold it.
double bucketed_window_sums(const kernel::column<std::int64_t> & keys, const kernel::column<double> & values)
{
    constexpr std::int64_t hop_ns = 5'000'000'000;
    absl::flat_hash_map<std::pair<std::int64_t, std::int64_t>, double> windows;
    for (std::size_t i = 0; i < values.values.size(); ++i) {
        const std::int64_t ns = values.timestamps[i].count();
        const std::int64_t start = ns - ((ns % hop_ns) + hop_ns) % hop_ns;
        windows[{keys.values[i], start}] += values.values[i];
        windows[{keys.values[i], start - hop_ns}] += values.values[i];
    }
    double total = 0;
    for (const auto & [window, sum] : windows)
        total += sum;
    return total;
}

void time_window_insert(benchmark::State & state)
{
    const std::size_t rows = yvo::bench::once_sized<std::size_t>(100'000);
    kernel::column<std::int64_t> keys;
    kernel::column<double> values;
    std::mt19937_64 rng{5};
    std::uniform_real_distribution<double> u{-1e3, 1e3};
    for (std::size_t i = 0; i < rows; ++i) {
        const std::chrono::nanoseconds t{static_cast<std::int64_t>(i) * 10'000'000};
        keys.timestamps.push_back(t);
        keys.values.push_back(static_cast<std::int64_t>(rng() % 10));
        values.timestamps.push_back(t);
        values.values.push_back(u(rng));
    }
    const auto info = time_window_info();
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        kernel::time_window_object object{info};
        kernel::updated_buckets buckets;
        kernel::updated_bucket bucket;
        bucket.payload = yvo::timeseries_payload<double>{};
        buckets.emplace(kernel::ts_column_index{10}, std::move(bucket));
        kernel::inserted_columns columns;
        columns.columns.emplace(kernel::ts_column_index{1}, kernel::column<std::int64_t>{keys});
        columns.columns.emplace(kernel::ts_column_index{2}, kernel::column<double>{values});

        auto start = clock_type::now();
        const auto outcome = table_insert(object, std::move(columns), buckets);
        subject += seconds_since(start);
        if (outcome.error) state.SkipWithError(outcome.error.message().c_str());

        start = clock_type::now();
        benchmark::DoNotOptimize(bucketed_window_sums(keys, values));
        baseline += seconds_since(start);
    }
    report(state, subject, baseline);
}

void qdigest_beside_sort(benchmark::State & state)
{
    const std::size_t count = yvo::bench::once_sized<std::size_t>(1'000'000);
    kernel::column<std::int64_t> c;
    std::mt19937_64 rng{9};
    std::uniform_int_distribution<std::int64_t> u{-1'000'000'000, 1'000'000'000};
    for (std::size_t i = 0; i < count; ++i) {
        c.timestamps.push_back(std::chrono::nanoseconds{static_cast<std::int64_t>(i)});
        c.values.push_back(u(rng));
    }
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        const auto digest = c.qdigest(c.timestamps.begin(), c.timestamps.end(), true);
        benchmark::DoNotOptimize(digest.total);
        subject += seconds_since(start);

        std::vector<std::int64_t> copy(c.values.begin(), c.values.end());
        start = clock_type::now();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
        baseline += seconds_since(start);
    }
    report(state, subject, baseline);
}

BENCHMARK(time_window_insert)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(5));
BENCHMARK(qdigest_beside_sort)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
