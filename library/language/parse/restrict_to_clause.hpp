#pragma once

#include "language/parse/identifier.hpp"

#include <cstdint>
#include <vector>

namespace yvo::kernel {

// The row a RESTRICT TO keeps per group. The values are those of the
// aggregations of the same names; none marks a statement without the clause.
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

namespace yvo::query {

struct restrict_to_clause
{
    kernel::restriction_type restriction{kernel::restriction_type::none};
    identifier column;
    // Without BY: $table then $timestamp.
    std::vector<identifier> by_columns;

    friend bool operator==(const restrict_to_clause &, const restrict_to_clause &) = default;
};

} // namespace yvo::query
