#include "query/select/merge_aggregated.hpp"

#include "kernel/aggregators/aggregator.hpp"

#include <variant>

namespace yvo::query::detail {

namespace {

// Source entries moved over are erased from the source this many at a time:
// the nodes they free serve the destination's new entries (fresh nodes would
// fault fresh pages in), and erasing a run of them at once costs less than
// one at a time.
constexpr std::size_t merged_entries_erased_together = 1024;

// Both maps are walked forward once. The destination position only moves
// forward: each source key costs the comparisons needed to pass the
// destination keys below it, and a new key goes in with a hint that is
// right, its partial result moved over. The source ends empty.
template <typename Map, typename Aggregator>
void merge_key_walk(Map & destination, Map & source, const Aggregator & aggregator)
{
    auto at = destination.begin();
    auto next = source.begin();
    std::size_t walked = 0;
    while (next != source.end()) {
        auto & [key, value] = *next;
        while (at != destination.end() && at->first < key)
            ++at;
        if (at == destination.end() || !(at->first == key))
            at = destination.insert(at, {key, std::move(value)});
        else
            at->second = aggregator.merge_results(at->second, value);
        // The next source key is greater than this one.
        ++at;
        ++next;
        if (++walked == merged_entries_erased_together) {
            next = source.erase(source.begin(), next);
            walked = 0;
        }
    }
    source.clear();
}

void merge_function_key_maps(aggregation_type type, protocol::ts::aggregated_result_map & destination,
                            protocol::ts::aggregated_result_map & source)
{
    if (destination.index() != source.index()) throw std::bad_variant_access{};
    const aggregation::aggregator_variant chosen = aggregation::make_aggregator(type);
    std::visit(
        [&source](auto & held, const auto & aggregator) {
            using map_type = std::remove_cvref_t<decltype(held)>;
            merge_key_walk(held, *std::get_if<map_type>(&source), aggregator);
        },
        destination, chosen);
}

} // namespace

void merge_aggregated_pair(protocol::ts::evaluate_aggregation_result & into,
                           protocol::ts::evaluate_aggregation_result && from)
{
    for (auto & [function, results] : from.results) {
        const auto held = into.results.find(function);
        if (held == into.results.end()) {
            into.results.emplace(function, std::move(results));
            continue;
        }
        merge_function_key_maps(function.aggregation, held->second, results);
    }
    into.count += from.count;
    from.count = 0;
    from.results.clear();
}

} // namespace yvo::query::detail
