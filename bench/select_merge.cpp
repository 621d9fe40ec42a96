// The pairwise merge of two aggregation replies of one table: count per
// int64 group key, 1 M keys on each side, half of them shared, through the
// reply merge (one forward pass with hinted inserts, the count aggregator
// reached through the aggregator choice) beside hinted inserts of the same
// entries into a plain absl B-tree keyed by the int64, where a shared key's
// counts are added in place. Only the merge is timed: both sides start each
// iteration from fresh copies made outside the clock.

#include "query/select/merge_aggregated.hpp"
#include "side_by_side.hpp"

#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

namespace {

constexpr std::int64_t key_count = 1'000'000;

using int64_map = yvo::protocol::ts::aggregated_result_ordered<std::int64_t>;
using int64_key = yvo::protocol::ts::aggregated_result_key<std::int64_t>;
using plain_map = absl::btree_map<std::int64_t, std::uint64_t>;

const yvo::query::native_function & counted_function()
{
    static const yvo::query::native_function function{yvo::aggregation_type::count, yvo::query::identifier{"t", "x"}};
    return function;
}

// The target holds 0, 2, 4, 6, ...; the source 0, 3, 4, 7, 8, ...: every
// other source key is shared, the rest fall between target keys.
std::int64_t key_of(std::int64_t i, bool source)
{
    return source ? 2 * i + (i % 2) : 2 * i;
}

yvo::protocol::ts::evaluate_aggregation_result make_reply(bool source)
{
    int64_map map;
    for (std::int64_t i = 0; i < key_count; ++i)
        map.insert(map.end(), {int64_key{{0, 0}, key_of(i, source)}, yvo::aggregation::count_result{1}});
    yvo::protocol::ts::evaluate_aggregation_result reply;
    reply.count = static_cast<std::uint64_t>(key_count);
    reply.results.emplace(counted_function(), yvo::protocol::ts::aggregated_result_map{std::move(map)});
    return reply;
}

plain_map make_plain(bool source)
{
    plain_map map;
    for (std::int64_t i = 0; i < key_count; ++i)
        map.insert(map.end(), {key_of(i, source), 1});
    return map;
}

std::size_t merged_size(const yvo::protocol::ts::evaluate_aggregation_result & reply)
{
    return std::get<int64_map>(reply.results.at(counted_function())).size();
}

void merge_pair_beside_btree_hinted_inserts(benchmark::State & state)
{
    const auto target = make_reply(false);
    const auto source = make_reply(true);
    const plain_map plain_target = make_plain(false);
    const plain_map plain_source = make_plain(true);
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto into = target;
        auto from = source;
        auto start = yvo::bench::clock_type::now();
        yvo::query::detail::merge_aggregated_pair(into, std::move(from));
        subject += yvo::bench::seconds_since(start);
        benchmark::DoNotOptimize(merged_size(into));

        plain_map plain = plain_target;
        start = yvo::bench::clock_type::now();
        // Each insert is hinted with the place after the previous key; a
        // wrong hint costs the B-tree its own search.
        auto hint = plain.begin();
        for (const auto & [key, count] : plain_source) {
            hint = plain.try_emplace(hint, key, 0);
            hint->second += count;
            ++hint;
        }
        baseline += yvo::bench::seconds_since(start);
        benchmark::DoNotOptimize(plain.size());
        if (merged_size(into) != plain.size()) state.SkipWithError("the two merges disagree");
    }
    yvo::bench::report(state, subject, baseline);
}

BENCHMARK(merge_pair_beside_btree_hinted_inserts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
