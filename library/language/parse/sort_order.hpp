#pragma once

#include <cstdint>

namespace yvo::query::ast {

// The direction of an ORDER BY item; range requests carry it as one byte.
enum class sort_order : std::uint8_t
{
    asc = 0,
    desc = 1,
};

} // namespace yvo::query::ast
