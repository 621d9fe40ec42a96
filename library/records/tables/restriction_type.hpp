#pragma once

#include <cstdint>

namespace yvo::kernel {

// The row a RESTRICT TO keeps per group, as the statement names it and as
// the nodes receive it. The values are those of the aggregations of the same
// names; none marks a read without the clause.
enum class restriction_type : std::uint8_t
{
    first = 0,
    last = 1,
    min = 2,
    max = 3,
    abs_min = 16,
    abs_max = 17,
    none = 21,
};

} // namespace yvo::kernel
