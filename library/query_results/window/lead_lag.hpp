#pragma once

// LEAD and LAG over a result column: each row takes the value of the row
// `offset` rows after it (LEAD) or before it (LAG) in its partition, and a
// row without one takes a default.

#include "query_results/columns/timestamped_column.hpp"
#include "query_results/window/partition_sort.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace yvo::query {

enum class shift_direction
{
    lead,
    lag,
};

// The message of a default whose kind the value column cannot take.
inline constexpr std::string_view incompatible_lead_lag_default =
    "Column type and specified LEAD or LAG default value type must be compatible";

// A new column of the value column's kind (aggregation none), one point per
// value row at that row's timestamp. The rows to fill take their defaults
// from `defaults`: none when it has no rows (each kind's NULL), its one value
// when it has one row, the row's own default (by argument row) when it has as
// many rows as the value column; any other row count throws
// api_exception(yvo_e_invalid_query). int64 values take double defaults
// truncated toward zero (NaN, infinities and values out of range give the
// int64 NULL), doubles take int64 defaults converted; any other pair of
// different storages throws api_exception(yvo_e_incompatible_type) with
// `incompatible_lead_lag_default`, checked for every partition.
std::shared_ptr<timestamped_column> apply_lead_lag(shift_direction direction,
                                                   const std::shared_ptr<const timestamped_column> & values,
                                                   const std::shared_ptr<const timestamped_column> & defaults,
                                                   std::uint64_t offset,
                                                   const partition_columns & partitions);

} // namespace yvo::query
