#pragma once

// What the client-side GROUP BY reads of the statement's grouping: the time
// bucket and its grid, and the key columns of each table.

#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <boost/container/flat_map.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace yvo::query {

struct group_clause
{
    // Key columns of one table: the column index the clause records, then
    // the column name, in increasing index order.
    using key_columns = boost::container::flat_map<std::uint64_t, std::string>;

    // All zero when rows are grouped by key only.
    yvo::time::duration duration{};
    // The point the bucket grid runs through: the epoch for a plain duration,
    // the clause's own start for WITH_START and WITH_DAY_START, so that the
    // client lays its buckets where the nodes and FILL lay theirs.
    yvo::timespec start{0, 0};
    // By table alias name.
    std::map<std::string, key_columns> columns;

    bool has_duration() const noexcept { return !duration.is_zero(); }
};

} // namespace yvo::query
