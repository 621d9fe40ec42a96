#pragma once

#include <cstdint>

namespace yvo::query {

// One resolved ORDER BY item: the output position of the column it orders
// by, and its direction.
struct order_stmt
{
    std::uint64_t column = 0;
    bool descending = false;

    friend bool operator==(const order_stmt &, const order_stmt &) = default;
};

} // namespace yvo::query
