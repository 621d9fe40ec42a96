#include "query/select/merge_aggregated.hpp"

#include "kernel/aggregators/aggregator.hpp"

#include <variant>

namespace yvo::query::detail {

namespace {

// The destination position only moves forward: each source key costs the
// comparisons needed to pass the destination keys below it, and a new key
// goes in with a hint that is right.
template <typename Map, typename Aggregator>
void merge_key_walk(Map & destination, const Map & source, const Aggregator & aggregator)
{
    auto at = destination.begin();
    for (const auto & [key, value] : source) {
        while (at != destination.end() && at->first < key)
            ++at;
        if (at == destination.end() || !(at->first == key)) {
            at = destination.insert(at, {key, value});
            continue;
        }
        at->second = aggregator.merge_results(at->second, value);
    }
}

void merge_function_key_maps(aggregation_type type, protocol::ts::aggregated_result_map & destination,
                            const protocol::ts::aggregated_result_map & source)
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
