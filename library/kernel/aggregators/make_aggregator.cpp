#include "kernel/aggregators/aggregator.hpp"

namespace yvo::aggregation {

aggregator_variant make_aggregator(aggregation_type type) noexcept
{
    return detail::dispatch(type, [](auto aggregator) { return aggregator_variant{aggregator}; });
}

} // namespace yvo::aggregation
