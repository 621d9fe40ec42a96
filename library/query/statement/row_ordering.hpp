#pragma once

// The order of result cells and rows that ORDER BY applies on the client.
// Callers test only the sign of a comparison.

#include "query/statement/order_stmt.hpp"

#include <yvo/query_result.h>

#include <cstddef>
#include <span>

namespace yvo::query {

// Cells of different kinds order by kind number (a NULL cell first); within
// a kind by value: doubles numerically with NaN equal to NaN and after every
// number, int64 signed, counts unsigned, timestamps by seconds then
// nanoseconds, blobs and strings byte by byte (a prefix first); two NULL
// cells, and two array cells, are equal. A strict weak order.
int compare_points(const yvo_point_result_t & a, const yvo_point_result_t & b) noexcept;

// The first ORDER BY item on which the rows differ decides, negated for a
// descending item (so DESC also puts NULL cells last).
int compare_rows(std::span<const yvo_point_result_t> a, std::span<const yvo_point_result_t> b,
                 std::span<const order_stmt> order) noexcept;

// The same, with the items cut into consecutive groups of ties[k] items: a
// group of several items orders by its smallest non-NULL cell (ascending) or
// its greatest (descending), in the direction of its first item.
int compare_rows_with_ties(std::span<const yvo_point_result_t> a, std::span<const yvo_point_result_t> b,
                           std::span<const order_stmt> order, std::span<const std::size_t> ties) noexcept;

} // namespace yvo::query
