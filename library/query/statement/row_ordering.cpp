#include "query/statement/row_ordering.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace yvo::query {

namespace {

template <typename T> int compare_scalars(T a, T b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_doubles(double a, double b) noexcept
{
    const bool a_nan = std::isnan(a);
    const bool b_nan = std::isnan(b);
    if (a_nan || b_nan) return static_cast<int>(a_nan) - static_cast<int>(b_nan);
    return compare_scalars(a, b);
}

int compare_bytes(const yvo_point_result_t & a, const yvo_point_result_t & b) noexcept
{
    const auto * left = reinterpret_cast<const void *>(a.payload[0]);
    const auto * right = reinterpret_cast<const void *>(b.payload[0]);
    const std::uint64_t shorter = std::min(a.payload[1], b.payload[1]);
    if (shorter != 0) {
        if (const int order = std::memcmp(left, right, shorter); order != 0) return order < 0 ? -1 : 1;
    }
    return compare_scalars(a.payload[1], b.payload[1]);
}

bool is_null_cell(const yvo_point_result_t & cell) noexcept
{
    return cell.type == yvo_query_result_none;
}

// The cell that stands for a group of items in one row: its smallest
// (ascending) or greatest (descending) non-NULL cell, the earliest of equal
// ones; NULL when all are.
const yvo_point_result_t & group_cell(std::span<const yvo_point_result_t> row,
                                      std::span<const order_stmt> group, bool descending) noexcept
{
    const yvo_point_result_t * kept = &row[group.front().column];
    for (const order_stmt & item : group.subspan(1)) {
        const yvo_point_result_t & next = row[item.column];
        if (is_null_cell(*kept)) {
            kept = &next;
        } else if (!is_null_cell(next)) {
            const int order = compare_points(*kept, next);
            if (descending ? order < 0 : order > 0) kept = &next;
        }
    }
    return *kept;
}

} // namespace

int compare_points(const yvo_point_result_t & a, const yvo_point_result_t & b) noexcept
{
    if (a.type != b.type) return a.type < b.type ? -1 : 1;
    switch (a.type) {
    case yvo_query_result_double:
        return compare_doubles(std::bit_cast<double>(a.payload[0]), std::bit_cast<double>(b.payload[0]));
    case yvo_query_result_int64:
        return compare_scalars(static_cast<std::int64_t>(a.payload[0]),
                               static_cast<std::int64_t>(b.payload[0]));
    case yvo_query_result_timestamp:
        if (const int order = compare_scalars(static_cast<std::int64_t>(a.payload[0]),
                                              static_cast<std::int64_t>(b.payload[0])))
            return order;
        return compare_scalars(static_cast<std::int64_t>(a.payload[1]),
                               static_cast<std::int64_t>(b.payload[1]));
    case yvo_query_result_count:
        return compare_scalars(a.payload[0], b.payload[0]);
    case yvo_query_result_blob:
    case yvo_query_result_string:
        return compare_bytes(a, b);
    default:
        return 0;
    }
}

int compare_rows(std::span<const yvo_point_result_t> a, std::span<const yvo_point_result_t> b,
                 std::span<const order_stmt> order) noexcept
{
    for (const order_stmt & item : order) {
        const int result = compare_points(a[item.column], b[item.column]);
        if (result != 0) return item.descending ? -result : result;
    }
    return 0;
}

int compare_rows_with_ties(std::span<const yvo_point_result_t> a, std::span<const yvo_point_result_t> b,
                           std::span<const order_stmt> order, std::span<const std::size_t> ties) noexcept
{
    std::size_t first = 0;
    for (const std::size_t size : ties) {
        if (first >= order.size()) break;
        const auto group = order.subspan(first, std::min(size, order.size() - first));
        first += group.size();
        if (group.empty()) continue;
        const bool descending = group.front().descending;
        const int result =
            group.size() == 1
                ? compare_points(a[group.front().column], b[group.front().column])
                : compare_points(group_cell(a, group, descending), group_cell(b, group, descending));
        if (result != 0) return descending ? -result : result;
    }
    return 0;
}

} // namespace yvo::query
