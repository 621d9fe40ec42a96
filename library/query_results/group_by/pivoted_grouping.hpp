#pragma once

// A PIVOT grouped by key columns groups each pivot value's rows by their own
// key cells, apart from the other values' rows; the groups of every value
// then meet by key, one row per group. The pivot stage describes each value
// for the client GROUP BY here: which select items are its own, and which of
// its columns hold its rows' keys.

#include "language/parse/expression.hpp"

#include <cstdint>
#include <vector>

namespace yvo::query {

struct pivoted_value_grouping
{
    struct key
    {
        // The key's place among the clause's key columns.
        std::uint64_t index = 0;
        // The value's own column of the key among the result columns, row
        // for row beside the value's other columns.
        native_function column;
        // The column the select items that show the key read once grouped,
        // and those items' positions.
        native_function shown_as;
        std::vector<std::uint64_t> shown_at;
    };

    // The select-list positions of the value's own items.
    std::vector<std::uint64_t> positions;
    std::vector<key> keys;
};

} // namespace yvo::query
