#pragma once

// The group a row falls in: its time bucket (the GROUP BY grid, or the shard
// without one) and the wire bytes of its GROUP BY key values, the key kind
// their types make (one byte string, double, int64 or timestamp column;
// several columns: a values tuple). A NULL key cell is the kind's NULL
// value, so all NULL keys of a column make one group; -0.0 is the group of
// 0.0.

#include "node/engine/cell_value.hpp"

#include "records/tables/column_type.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::test_node {

struct key_column
{
    std::string name;
    kernel::column_type type = kernel::column_type::int64;
};

// The wire kind of the group values: 0 none, 1 byte string, 2 double, 3
// int64, 4 timestamp, 5 values tuple.
std::uint8_t group_key_kind(const std::vector<key_column> & keys) noexcept;

// The key bytes of row `row`, with `columns` the shard's columns of `keys`
// (null where the shard lacks one), appended to `out`.
void append_group_key_bytes(const std::vector<key_column> & keys,
                            const std::vector<const stored_column *> & columns, std::size_t row,
                            std::string & out);
std::string group_key_bytes(const std::vector<key_column> & keys,
                            const std::vector<const stored_column *> & columns, std::size_t row);

} // namespace yvo::test_node
