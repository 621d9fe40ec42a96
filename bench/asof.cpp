// A strict LINEAR ASOF alignment of a double column of 1 M rows onto a
// timeline of 1 M timestamps, beside a hand-written two-pointer merge that
// interpolates with std::lerp, on the same data in the same iteration; the
// counter "ratio" is subject time over baseline time. Copying the column
// before each alignment is not timed.

#include "once_through.hpp"
#include "query_results/asof/asof_alignment.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

const std::size_t asof_rows = yvo::bench::once_sized<std::size_t>(1'000'000);

// Base times 10 s apart with some jitter; the timeline falls between them.
struct asof_data
{
    yvo::query::timestamped_column column{yvo_query_result_double, yvo::aggregation_type::none};
    yvo::query::asof_timeline timeline;

    asof_data()
    {
        std::mt19937_64 rng{11};
        std::uniform_real_distribution<double> value{-100.0, 100.0};
        std::uniform_int_distribution<std::int64_t> jitter{0, 999'999'999};
        auto & s = std::get<yvo::detail::result_column_storage<double>>(column.storage);
        s.reserve(asof_rows);
        std::vector<yvo::timespec> line;
        line.reserve(asof_rows);
        const std::int64_t start = 1'700'000'000;
        for (std::size_t i = 0; i < asof_rows; ++i) {
            const auto at = start + static_cast<std::int64_t>(i) * 10;
            s.push_back({at, jitter(rng)}, value(rng));
            line.push_back({at + 5, jitter(rng)});
        }
        timeline.insert(boost::container::ordered_range, line.begin(), line.end());
    }
};

double at_seconds(const yvo::timespec & t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The baseline: one pass over both sequences, the known point at or before
// each timeline entry and the one after it, no direction rules, no nulls.
std::vector<double> merge_with_lerp(const yvo::detail::result_column_storage<double> & source,
                                    const yvo::query::asof_timeline & timeline)
{
    std::vector<double> out;
    out.reserve(timeline.size());
    std::size_t next = 0;
    for (const auto & t : timeline) {
        while (next < source.size() && source.timestamps[next] <= t)
            ++next;
        if (next == 0 || next == source.size()) {
            out.push_back(std::nan(""));
            continue;
        }
        const auto & a = source.timestamps[next - 1];
        const auto & b = source.timestamps[next];
        const double u = (at_seconds(t) - at_seconds(a)) / (at_seconds(b) - at_seconds(a));
        out.push_back(std::lerp(source.values[next - 1], source.values[next], u));
    }
    return out;
}

void strict_linear_asof(benchmark::State & state)
{
    const asof_data data;
    const auto & source = std::get<yvo::detail::result_column_storage<double>>(data.column.storage);
    double subject_seconds = 0;
    double baseline_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto column = data.column;
        state.ResumeTiming();

        auto start = yvo::bench::clock_type::now();
        yvo::query::asof_join(
            yvo::query::strict_tag{}, column, data.timeline,
            {yvo::query::interpolation_type::linear, yvo::query::interpolation_direction::none});
        benchmark::DoNotOptimize(column);
        subject_seconds += yvo::bench::seconds_since(start);

        start = yvo::bench::clock_type::now();
        auto merged = merge_with_lerp(source, data.timeline);
        benchmark::DoNotOptimize(merged);
        baseline_seconds += yvo::bench::seconds_since(start);
    }
    yvo::bench::report(state, subject_seconds, baseline_seconds);
}

BENCHMARK(strict_linear_asof)->Unit(benchmark::kMillisecond);

} // namespace YVO_FILE_ID
