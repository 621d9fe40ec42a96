#include "node/engine/cell_value.hpp"

#include "time/row_time.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace yvo::test_node {

cell_value stored_cell(const stored_column * column, std::size_t row)
{
    if (column == nullptr || row >= column->present.size() || column->present[row] == 0)
        return std::monostate{};
    switch (column->kind) {
    case protocol::ts::column_kind::int64: {
        const std::int64_t value = column->words[row];
        if (value == std::numeric_limits<std::int64_t>::min()) return std::monostate{};
        return value;
    }
    case protocol::ts::column_kind::double_: {
        const double value = std::bit_cast<double>(column->words[row]);
        if (std::isnan(value)) return std::monostate{};
        return value;
    }
    case protocol::ts::column_kind::timespec: {
        const yvo::timespec value{column->words[2 * row], column->words[2 * row + 1]};
        if (value.is_null()) return std::monostate{};
        return value;
    }
    default: {
        const auto bytes = column->bytes_at(row);
        if (bytes.empty()) return std::monostate{};
        return bytes;
    }
    }
}

yvo::timespec stored_row_time(const stored_shard & shard, std::size_t row)
{
    return yvo::time::from_wide_ns(shard.times[row]);
}

} // namespace yvo::test_node
