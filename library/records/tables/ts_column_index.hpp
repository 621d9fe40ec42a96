#pragma once

#include <cstdint>

namespace yvo::kernel {

// A column's index in its table's column list, ordered by its number and
// carried as one 64-bit LEB128.
using ts_column_index = std::uint64_t;

} // namespace yvo::kernel
