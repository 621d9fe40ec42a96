// Window functions, each beside a baseline of the same run:
//   partition_sort: the partitions of 1 M rows keyed by 1 000 distinct int64
//     keys (the permutation and its boundaries), beside std::stable_sort of
//     (key, row id) pairs plus a scan for the runs;
//   lead: LEAD by 1 over 1 M doubles without PARTITION BY (the output
//     column), beside a memcpy of 24 bytes per row (timestamp and value);
//   sliding_frame/N: sum over RANGE($timestamp - 1s, $timestamp) at N rows
//     (10 rows a second), the whole window function, beside a two-pointer
//     fold that adds the row entering and subtracts the row leaving.
// The counter "ratio" is subject time over baseline time.

#include "once_through.hpp"
#include "query_results/window/lead_lag.hpp"
#include "query_results/window/partition_sort.hpp"
#include "query_results/window/window_driver.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

const std::size_t sort_rows = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::int64_t distinct_keys = 1'000;

std::shared_ptr<timestamped_column> key_column(std::size_t rows)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_int64);
    auto & s = std::get<storage_of<std::int64_t>>(column->storage);
    s.reserve(rows);
    std::mt19937_64 random{11};
    for (std::size_t r = 0; r < rows; ++r)
        s.push_back(yvo::timespec{static_cast<std::int64_t>(r), 0},
                    static_cast<std::int64_t>(random() % distinct_keys) * 7'919);
    return column;
}

void partition_sort(benchmark::State & state)
{
    const auto keys = key_column(sort_rows);
    const auto & values = std::get<storage_of<std::int64_t>>(keys->storage).values;
    yvo::bench::side_by_side(
        state,
        [&] {
            std::vector<std::size_t> permutation(sort_rows);
            std::iota(permutation.begin(), permutation.end(), std::size_t{0});
            std::vector<std::size_t> boundaries;
            sort_partitions({keys}, permutation, 0, sort_rows, 0, boundaries);
            return boundaries.size();
        },
        [&] {
            std::vector<std::pair<std::int64_t, std::size_t>> pairs(sort_rows);
            for (std::size_t r = 0; r < sort_rows; ++r)
                pairs[r] = {values[r], r};
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const auto & a, const auto & b) { return a.first < b.first; });
            std::vector<std::size_t> boundaries;
            for (std::size_t r = 1; r <= sort_rows; ++r)
                if (r == sort_rows || pairs[r].first != pairs[r - 1].first) boundaries.push_back(r);
            return boundaries.size();
        });
}

std::shared_ptr<timestamped_column> double_column(std::size_t rows, std::int64_t rows_per_second)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_double);
    auto & s = std::get<storage_of<double>>(column->storage);
    s.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto i = static_cast<std::int64_t>(r);
        s.push_back(
            yvo::timespec{i / rows_per_second, (i % rows_per_second) * (1'000'000'000 / rows_per_second)},
            static_cast<double>(r % 977) * 0.5);
    }
    return column;
}

void lead(benchmark::State & state)
{
    const std::shared_ptr<const timestamped_column> values = double_column(sort_rows, 1'000);
    const auto & s = std::get<storage_of<double>>(values->storage);
    std::vector<std::byte> copy(sort_rows * 24);
    yvo::bench::side_by_side(
        state, [&] { return apply_lead_lag(shift_direction::lead, values, nullptr, 1, {})->size(); },
        [&] {
            std::memcpy(copy.data(), s.timestamps.data(), sort_rows * sizeof(yvo::timespec));
            std::memcpy(copy.data() + sort_rows * sizeof(yvo::timespec), s.values.data(),
                        sort_rows * sizeof(double));
            return copy[sort_rows];
        });
}

void sliding_frame(benchmark::State & state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::shared_ptr<const timestamped_column> values = double_column(rows, 10);
    const auto & s = std::get<storage_of<double>>(values->storage);
    range_clause frame;
    frame.begin = range_clause::timestamp_offset{yvo::time::duration{.seconds = -1}};
    frame.end = range_clause::timestamp_offset{};
    yvo::bench::side_by_side(
        state, [&] { return apply_window_function(values, yvo::aggregation_type::sum, frame, {})->size(); },
        [&] {
            std::vector<double> sums(rows);
            double running = 0;
            std::size_t first = 0;
            for (std::size_t r = 0; r < rows; ++r) {
                running += s.values[r];
                const yvo::timespec lower{s.timestamps[r].tv_sec - 1, s.timestamps[r].tv_nsec};
                while (s.timestamps[first] < lower)
                    running -= s.values[first++];
                sums[r] = running;
            }
            return sums.back();
        });
}

BENCHMARK(partition_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(lead)->Unit(benchmark::kMillisecond);
BENCHMARK(sliding_frame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace YVO_FILE_ID
