#pragma once

// The aggregators with no combine of a number of their own here: counts, the
// aggregation that cannot be computed, plain column values, and those whose
// partial results (arrays) combine elsewhere.

#include "kernel/aggregators/aggregator_base.hpp"

#include <algorithm>
#include <memory>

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

#undef YVO_RULE_ONLY_AGGREGATOR

// Gathers every value into an array (31 to 36): a's values, then b's,
// stamped and converted as a. The vector is appended to in place only while
// a is its one holder; a vector that another result still shares is copied
// first, so that no other holder sees values it never gathered. Folding rows
// one by one into a group's array thus stays amortised constant per row.
struct array_accum_aggregator : aggregator_base<array_accum_aggregator>
{
    static constexpr std::size_t own_first = 31;
    static constexpr std::size_t own_last = 36;
    template <typename T>
    yvo::data_array<T> do_merge_results(const yvo::data_array<T> & a, const yvo::data_array<T> & b) const
    {
        if (!a.values || a.values->empty()) return b;
        if (!b.values || b.values->empty()) return a;
        yvo::data_array<T> merged = a;
        if (merged.values.use_count() > 2) {
            // Two holders are a and the copy just made; any third shares it.
            auto own = std::make_shared<typename yvo::data_array<T>::values_type>();
            own->reserve(a.values->size() + b.values->size());
            own->assign(a.values->begin(), a.values->end());
            merged.values = std::move(own);
        }
        auto & values = *merged.values;
        // b may be a itself: take its size before the vector grows.
        const std::size_t extra = b.values->size();
        if (values.capacity() - values.size() < extra)
            values.reserve(values.size() + std::max(values.size(), extra));
        for (std::size_t i = 0; i < extra; ++i)
            values.push_back((*b.values)[i]);
        return merged;
    }
};

} // namespace yvo::aggregation
