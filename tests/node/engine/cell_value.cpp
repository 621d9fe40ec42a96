#include "node/engine/cell_value.hpp"

#include "node/stores/stored_columns.hpp"
#include "time/row_time.hpp"

#include <bit>

namespace yvo::test_node {

cell_value stored_cell(const stored_column * column, std::size_t row)
{
    // One rule of NULL for conditions and deduplication.
    if (is_null_cell(column, row)) return std::monostate{};
    switch (column->kind) {
    case protocol::ts::column_kind::int64:
        return column->words[row];
    case protocol::ts::column_kind::double_:
        return std::bit_cast<double>(column->words[row]);
    case protocol::ts::column_kind::timespec:
        return yvo::timespec{column->words[2 * row], column->words[2 * row + 1]};
    default:
        return column->bytes_at(row);
    }
}

yvo::timespec stored_row_time(const stored_shard & shard, std::size_t row)
{
    return yvo::time::from_wide_ns(shard.times[row]);
}

} // namespace yvo::test_node
