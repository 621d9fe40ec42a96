#pragma once

// One cell of a stored row as the node's evaluator reads it, with a cluster
// node's NULL rules: a cell the row lacks, a NaN double, INT64_MIN, the null
// timestamp and an empty blob or string are all NULL.

#include "node/stores/push_store.hpp"
#include "time/timespec.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace yvo::test_node {

// monostate is NULL; bool only comes from literals and comparisons.
using cell_value = std::variant<std::monostate, bool, std::int64_t, double, yvo::timespec, std::string_view>;

inline bool is_null(const cell_value & value) noexcept
{
    return std::holds_alternative<std::monostate>(value);
}

// The cell of `row` in `column` (null: the shard has no such column), by the
// kind the column was pushed as.
cell_value stored_cell(const stored_column * column, std::size_t row);

// The row's time.
yvo::timespec stored_row_time(const stored_shard & shard, std::size_t row);

} // namespace yvo::test_node
