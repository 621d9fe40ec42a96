// The client's memory per group of a GROUP BY without a duration, at
// 10 000, 100 000 and 1 M groups of an int64 key, each group answered by
// two shards (2 M entries at 1 M groups, as a key of 1 M values over 2 M
// rows in two shards gives): the entries of `count` and of `distinct_count`
// of the key folded as the replies come, each group in its compact state
// until the merged map is made (whole_range_accumulator.hpp), beside the way
// every entry was kept until the last reply and folded then
// (whole_range_groups.hpp). Each reports the peak of the process's memory
// during the fold (above what it held before) per group, that peak beyond
// the group value's own 8 bytes, both times and their ratio. The entries
// are made as they are handed over, so that the subject's peak is what it
// keeps; the baseline's peak includes the map of every entry that the old
// merge kept. What the merged map itself holds per group is a partial
// result (160 bytes) and its key and place (32 bytes), and for a distinct
// count the table of the group's frequency map (29 slots, 512 bytes, for
// one value as for 25): about 704 bytes a group that no fold goes below. With a second argument,
// each shard's entry of a distinct count holds that many values over two
// (5 and 5 other values: 10 values a group), as a key with several values
// of the counted column gives.

#include "peak_memory.hpp"
#include "side_by_side.hpp"

#include "once_through.hpp"
#include "query/select/whole_range_accumulator.hpp"
#include "query/select/whole_range_groups.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <variant>

namespace YVO_FILE_ID {

using namespace yvo;

constexpr std::int64_t shard_count = 2;

using int64_map = protocol::ts::aggregated_result_ordered<std::int64_t>;
using int64_key = protocol::ts::aggregated_result_key<std::int64_t>;

// The partial result shard `shard` gives for the group of key `k` when a
// group holds `values` values (one value: the same one in both shards).
aggregation::partial_result partial_of(aggregation_type type, std::int64_t k, std::int64_t shard,
                                       std::int64_t values)
{
    if (type == aggregation_type::count) return aggregation::count_result{1};
    frequency_map<std::int64_t> counted;
    if (values <= 1) {
        counted.counts.emplace(k, 1);
        return counted;
    }
    const std::int64_t per_shard = values / shard_count;
    for (std::int64_t v = 0; v < per_shard; ++v)
        counted.counts.emplace(k * values + shard * per_shard + v, 1);
    return counted;
}

// Calls `take(key, partial)` for every shard's entry of every group, shard
// by shard.
template <typename Take>
void each_entry(aggregation_type type, std::int64_t groups, std::int64_t values, Take && take)
{
    for (std::int64_t shard = 0; shard < shard_count; ++shard)
        for (std::int64_t k = 0; k < groups; ++k)
            take(int64_key{{shard * 86'400, 0}, 3 * k}, partial_of(type, k, shard, values));
}

void fold_groups(benchmark::State & state, aggregation_type type)
{
    const std::int64_t groups = state.range(0);
    const std::int64_t values = state.range(1);
    double subject = 0;
    double baseline = 0;
    std::uint64_t subject_peak = 0;
    std::uint64_t baseline_peak = 0;
    for (auto _ : state) {
        std::size_t folded_groups = 0;
        subject_peak =
            std::max(subject_peak, bench::peak_bytes_of([&] {
                         const auto start = bench::clock_type::now();
                         memory_arena arena;
                         query::detail::whole_range_accumulator accumulator{type, arena};
                         each_entry(type, groups, values,
                                    [&](const int64_key & key, aggregation::partial_result && partial) {
                                        accumulator.take(key, std::move(partial));
                                    });
                         const protocol::ts::aggregated_result_map merged = accumulator.merged();
                         folded_groups = std::get<int64_map>(merged).size();
                         subject += bench::seconds_since(start);
                     }));
        std::size_t baseline_groups = 0;
        baseline_peak =
            std::max(baseline_peak, bench::peak_bytes_of([&] {
                         const auto start = bench::clock_type::now();
                         protocol::ts::aggregated_result_map kept{std::in_place_type<int64_map>};
                         auto & entries = std::get<int64_map>(kept);
                         each_entry(type, groups, values,
                                    [&](const int64_key & key, aggregation::partial_result && partial) {
                                        entries.insert_or_assign(key, std::move(partial));
                                    });
                         query::detail::fold_into_whole_range_groups(type, true, kept);
                         baseline_groups = std::get<int64_map>(kept).size();
                         baseline += bench::seconds_since(start);
                     }));
        if (folded_groups != static_cast<std::size_t>(groups) || baseline_groups != folded_groups)
            return state.SkipWithError("the folds disagree on the groups");
    }
    bench::report(state, subject, baseline);
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["values_per_group"] = static_cast<double>(values);
    state.counters["peak_bytes_per_group"] = static_cast<double>(subject_peak) / static_cast<double>(groups);
    state.counters["beyond_the_key"] = static_cast<double>(subject_peak) / static_cast<double>(groups) -
                                       static_cast<double>(sizeof(std::int64_t));
    state.counters["kept_entries_peak_bytes_per_group"] =
        static_cast<double>(baseline_peak) / static_cast<double>(groups);
}

void count_groups(benchmark::State & state)
{
    fold_groups(state, aggregation_type::count);
}
void distinct_count_groups(benchmark::State & state)
{
    fold_groups(state, aggregation_type::distinct_count);
}

BENCHMARK(count_groups)
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(distinct_count_groups)
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({1'000'000, 1})
    ->Args({10'000, 10})
    ->Args({100'000, 10})
    ->Args({1'000'000, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
