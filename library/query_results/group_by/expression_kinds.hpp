#pragma once

// The expression nodes that the client GROUP BY treats apart.

#include "language/parse/expression.hpp"

#include <concepts>

namespace yvo::query {

// The aggregations over two columns, which the grouping computes from the
// gathered values of both.
template <typename Tag>
inline constexpr bool is_pair_aggregation = std::same_as<Tag, covariance> || std::same_as<Tag, correlation> ||
                                            std::same_as<Tag, slope> || std::same_as<Tag, time_weighted_avg>;

// A column that comes from no table's schema, such as $timestamp or $table.
inline bool names_special_column(const native_function & f) noexcept
{
    return !f.column.name.empty() && f.column.name.front() == '$';
}

} // namespace yvo::query
