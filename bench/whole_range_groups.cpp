// The fold of a GROUP BY without a duration: the nodes answer one partial
// group per shard, and the merged reply's entries of one key fold into one
// group under the null timestamp. 250 000 int64 keys in each of 4 shards
// (1 M entries, every key in every shard) folded with the count aggregator,
// beside the same entries counted into a plain absl B-tree keyed by the
// int64 in the same order. Only the folds are timed: both start each
// iteration from fresh copies made outside the clock.

#include "side_by_side.hpp"

#include "once_through.hpp"
#include "query/select/whole_range_groups.hpp"

#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>

namespace YVO_FILE_ID {

using namespace yvo;

constexpr std::int64_t shard_count = 4;
const std::int64_t key_count = yvo::bench::once_sized<std::int64_t>(250'000);

using int64_map = protocol::ts::aggregated_result_ordered<std::int64_t>;
using int64_key = protocol::ts::aggregated_result_key<std::int64_t>;
using plain_map = absl::btree_map<std::int64_t, std::uint64_t>;

// Shard s holds every key, each counted s + 1 times; keys step by 3.
int64_map make_entries()
{
    int64_map map;
    for (std::int64_t shard = 0; shard < shard_count; ++shard)
        for (std::int64_t k = 0; k < key_count; ++k)
            map.insert_or_assign(int64_key{{shard * 86'400, 0}, 3 * k},
                                 aggregation::count_result{static_cast<std::uint64_t>(shard + 1)});
    return map;
}

void fold_beside_btree_counting(benchmark::State & state)
{
    const int64_map entries = make_entries();
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        protocol::ts::aggregated_result_map folded{entries};
        auto start = bench::clock_type::now();
        query::detail::fold_into_whole_range_groups(aggregation_type::count, true, folded);
        subject += bench::seconds_since(start);
        const std::size_t groups = std::get<int64_map>(folded).size();
        benchmark::DoNotOptimize(groups);

        plain_map plain;
        start = bench::clock_type::now();
        for (const auto & [key, value] : entries)
            plain[key.value] += std::get<aggregation::count_result>(value.as_variant()).count;
        baseline += bench::seconds_since(start);
        benchmark::DoNotOptimize(plain.size());
        if (groups != plain.size()) state.SkipWithError("the two folds disagree");
    }
    bench::report(state, subject, baseline);
}

BENCHMARK(fold_beside_btree_counting)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(5));

} // namespace YVO_FILE_ID
