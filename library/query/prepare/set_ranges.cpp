#include "query/prepare/set_ranges.hpp"

#include "language/conditions/timestamp_narrowing.hpp"

#include <algorithm>
#include <variant>

namespace yvo::query {

yvo_error_t set_ranges::execute() const
{
    prepared_.ranges = transform_time_ranges_spec(spec_);
    prepared_.clause_ranges = prepared_.ranges;
    // HAVING filters groups after the read: a time it names is not a time
    // the read may skip. Nor does the WHERE after an ASOF join: the ranges
    // are every table's, and a joined table's row before the first kept time
    // is the value that row takes; the join's rows are filtered after.
    for (auto * condition : {&prepared_.prewhere, &prepared_.where})
        narrow_by_timestamp_conditions(prepared_.ranges, *condition);
    return yvo_e_ok;
}

} // namespace yvo::query
