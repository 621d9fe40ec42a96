#include "query/select/merge_aggregated.hpp"

#include "kernel/aggregators/aggregator.hpp"

#include <variant>

namespace yvo::query::detail {

namespace {

void merge_function_key_maps(aggregation_type type, protocol::ts::aggregated_result_map & destination,
                             protocol::ts::aggregated_result_map & source)
{
    if (destination.index() != source.index()) throw std::bad_variant_access{};
    const aggregation::aggregator_variant chosen = aggregation::make_aggregator(type);
    // The maps are visited alone and the aggregator picked per pair by the
    // out-of-line merge: visiting both would compile one merge of a map per
    // key type and aggregator.
    std::visit(
        [&source, &chosen](auto & held) {
            using map_type = std::remove_cvref_t<decltype(held)>;
            held.merge(
                std::move(*std::get_if<map_type>(&source)),
                [&chosen](aggregation::partial_result & into, const aggregation::partial_result & from) {
                    into = aggregation::merge_results(chosen, into, from);
                });
        },
        destination);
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
