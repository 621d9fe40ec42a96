#pragma once

// The rows that pushes stored on a node, as the readers' answers serve them:
// picked by time ranges, grouped per shard, and each cell read back as the
// value of its column's kind. A cell a row lacks is the kind's null value.

#include "node/stores/push_store.hpp"
#include "node/stores/table_store.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yvo::test_node {

// The rows of `table` inside any of `ranges`, by shard start (ms) for a
// shard width of `shard_size` ms (positive), each shard's rows by time.
std::map<std::int64_t, std::vector<pushed_row>> rows_by_shard(const push_store & pushes, const std::string & table,
                                                              const time::interval_list & ranges,
                                                              std::int64_t shard_size);

// The table's column names by column index; nothing without a schema.
std::optional<std::map<std::uint64_t, std::string>> column_names(const table_store & tables,
                                                                 const std::string & table);

// The cell of `column` in `row`, or null.
const std::string * cell_of(const pushed_row & row, const std::string & column);

// A cell as its kind: NaN, INT64_MIN and the null timestamp for none.
double double_cell(const std::string * cell);
std::int64_t integer_cell(const std::string * cell);
yvo::timespec timestamp_cell(const std::string * cell);

} // namespace yvo::test_node
