#pragma once

// The time ranges whose buckets FILL lays out for one table, or for the
// merged result of several tables ("$multitables"). A statement that narrowed
// its time range gets its own ranges; one that did not gets the span that was
// estimated for the table while the query was prepared, or, for the merged
// result, the span that covers every table.

#include "language/parse/reserved.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <span>
#include <string_view>

namespace yvo::query {

// The range of a statement that names none: [1970-01-01, 5000-01-01).
inline constexpr yvo::time::interval all_time_range{{0, 0}, {95'617'584'000, 0}};

namespace detail {

inline bool counts_as_table_range(const yvo::time::interval & range) noexcept
{
    constexpr yvo::time::interval zero{};
    constexpr yvo::time::interval null{yvo::timespec::null(), yvo::timespec::null()};
    return range != zero && range != null;
}

} // namespace detail

// queried: the statement's ranges; has_table_list: whether the results know
// the statement's tables; estimated: a map from table name (compared byte for
// byte) to statistics whose range range_of gives.
template <typename Estimates, typename RangeOf>
yvo::time::interval_list get_table_ranges(std::string_view table,
                                          std::span<const yvo::time::interval> queried, bool has_table_list,
                                          const Estimates & estimated, RangeOf && range_of)
{
    if (queried.size() != 1 || queried.front() != all_time_range) return {queried.begin(), queried.end()};
    if (!has_table_list) return {yvo::time::interval{}};
    if (const auto found = estimated.find(std::string{table}); found != estimated.end())
        return {yvo::time::interval{range_of(found->second)}};
    if (table != reserved::table::multitables.name) return {yvo::time::interval{}};

    yvo::time::interval hull{};
    for (const auto & entry : estimated) {
        const yvo::time::interval & range = range_of(entry.second);
        if (!detail::counts_as_table_range(range)) continue;
        if (hull.begin == hull.end) {
            hull = range;
        } else {
            if (range.begin < hull.begin) hull.begin = range.begin;
            if (hull.end < range.end) hull.end = range.end;
        }
    }
    return {hull};
}

} // namespace yvo::query
