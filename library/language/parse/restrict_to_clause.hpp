#pragma once

#include "language/parse/identifier.hpp"
#include "records/tables/restriction_type.hpp"

#include <cstdint>
#include <vector>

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
