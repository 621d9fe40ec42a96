#include "query/select/merge_aggregated.hpp"

#include "kernel/aggregators/aggregator.hpp"

#include <cmath>
#include <variant>

namespace yvo::query::detail {

namespace {

// A plain column's value in a group is the group's key value: two shards of
// one bucket that both hold the group of the NULL double key give NaN
// twice, one NULL and the same key, not two values that differ.
bool both_null_doubles(const aggregation::partial_result & left, const aggregation::partial_result & right)
{
    const auto * a = std::get_if<data_point<double>>(&left.as_variant());
    const auto * b = std::get_if<data_point<double>>(&right.as_variant());
    return a != nullptr && b != nullptr && std::isnan(a->value) && std::isnan(b->value);
}

void merge_function_key_maps(aggregation_type type, protocol::ts::aggregated_result_map & destination,
                             protocol::ts::aggregated_result_map & source)
{
    if (destination.index() != source.index()) throw std::bad_variant_access{};
    const aggregation::aggregator_variant chosen = aggregation::make_aggregator(type);
    // The maps are visited alone and the aggregator picked per pair by the
    // out-of-line merge: visiting both would compile one merge of a map per
    // key type and aggregator.
    const bool plain = type == aggregation_type::none;
    std::visit(
        [&source, &chosen, plain](auto & held) {
            using map_type = std::remove_cvref_t<decltype(held)>;
            held.merge(std::move(*std::get_if<map_type>(&source)),
                       [&chosen, plain](aggregation::partial_result & into,
                                        const aggregation::partial_result & from) {
                           if (plain && both_null_doubles(into, from)) return;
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
