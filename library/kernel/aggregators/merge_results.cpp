#include "kernel/aggregators/aggregator.hpp"

namespace yvo::aggregation {

partial_result merge_results(const aggregator_variant & aggregator, const partial_result & left,
                             const partial_result & right)
{
    return std::visit([&](const auto & chosen) { return chosen.merge_results(left, right); }, aggregator);
}

} // namespace yvo::aggregation
