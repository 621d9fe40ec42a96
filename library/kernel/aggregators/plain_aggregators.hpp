#pragma once

// The aggregators with no combine of a number of their own here: counts, the
// aggregation that cannot be computed, plain column values, and those whose
// partial results (arrays) combine elsewhere.

#include "kernel/aggregators/aggregator_base.hpp"

namespace yvo::aggregation {

struct count_aggregator : aggregator_base<count_aggregator>
{
    static constexpr std::size_t own_first = 1;
    static constexpr std::size_t own_last = 1;
    count_result do_merge_results(const count_result & a, const count_result & b) const
    {
        return count_result{a.count + b.count};
    }
};

// Its own kind is the invalid result, so nothing but two empties or two
// identical data points merges to anything else.
struct invalid_aggregator : aggregator_base<invalid_aggregator>
{
    static constexpr std::size_t own_first = 2;
    static constexpr std::size_t own_last = 2;
    invalid_result do_merge_results(const invalid_result &, const invalid_result &) const { return {}; }
};

// These own no alternative in this rule: only empties and identical data
// points merge.
#define YVO_RULE_ONLY_AGGREGATOR(name)                                                                       \
    struct name : aggregator_base<name>                                                                      \
    {                                                                                                        \
        static constexpr std::size_t own_first = 1;                                                          \
        static constexpr std::size_t own_last = 0;                                                           \
    }

YVO_RULE_ONLY_AGGREGATOR(none_aggregator);
YVO_RULE_ONLY_AGGREGATOR(array_accum_aggregator);

#undef YVO_RULE_ONLY_AGGREGATOR

} // namespace yvo::aggregation
