#pragma once

// One read of each reader of the flat interface, its output as `observed`
// (read_checks.hpp). A call that fails gives its code and last error as the
// observed failure.

#include "readgen/read_checks.hpp"

#include <yvo/handle.h>

#include <string>
#include <utility>
#include <vector>

namespace yvo::readgen {

// yvo_bulk_reader_fetch of `tables`, each over its ranges (none: whole),
// through `columns` (empty: all), then blocks of `block_rows` rows (0: the
// rest) by yvo_bulk_reader_get_data, or by its Arrow form.
observed bulk_read(yvo_handle_t handle, const std::vector<const drawn_table *> & tables,
                   const std::vector<std::vector<yvo_ts_range_t>> & ranges,
                   const std::vector<std::string> & columns, std::size_t block_rows, bool arrow);

// The local table reader through every column of the table, its rows read
// at once or shard by shard.
observed local_read(yvo_handle_t handle, const drawn_table & table,
                    const std::vector<yvo_ts_range_t> & ranges, bool stream);

// yvo_query's table of `text`, and the Arrow export of that table.
std::pair<observed, observed> query_read(yvo_handle_t handle, const std::string & text);

// The random reader of "$timestamp" and `columns`, one fetch of `ranges`.
observed random_read(yvo_handle_t handle, const drawn_table & table, const std::vector<std::string> & columns,
                     const std::vector<yvo_ts_range_t> & ranges);

} // namespace yvo::readgen
