#pragma once

// The flat cell of one value of a result column, by the column's storage:
// NULL for the storage's own null marker (the smallest int64, a NaN, no
// bytes, the null timestamp, no array), else the column's kind with the
// value or a view of it. Rows of results are made of these cells, whether
// they come from result columns or straight from raw rows.

#include "query_results/columns/timestamped_column.hpp"

#include <yvo/query_result.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace yvo::query::result_cells {

inline constexpr yvo_point_result_t null_cell{yvo_query_result_none, {0, 0}};

inline std::uint64_t payload_address(const void * pointer) noexcept
{
    return reinterpret_cast<std::uint64_t>(pointer);
}

inline yvo_point_result_t cell_of(yvo_query_result_value_type_t kind, std::int64_t value) noexcept
{
    if (value == std::numeric_limits<std::int64_t>::min()) return null_cell;
    return {kind, {static_cast<std::uint64_t>(value), 0}};
}

inline yvo_point_result_t cell_of(yvo_query_result_value_type_t kind, double value) noexcept
{
    if (std::isnan(value)) return null_cell;
    return {kind, {std::bit_cast<std::uint64_t>(value), 0}};
}

// The bytes are viewed, not copied.
inline yvo_point_result_t cell_of(yvo_query_result_value_type_t kind, slice bytes) noexcept
{
    if (bytes.data() == nullptr || bytes.empty()) return null_cell;
    return {kind, {payload_address(bytes.data()), static_cast<std::uint64_t>(bytes.size())}};
}

inline yvo_point_result_t cell_of(yvo_query_result_value_type_t kind, const shared_buffer & value) noexcept
{
    if (!value) return null_cell;
    return cell_of(kind, value->view());
}

inline yvo_point_result_t cell_of(yvo_query_result_value_type_t kind, const yvo::timespec & value) noexcept
{
    if (value.is_null()) return null_cell;
    return {kind, {static_cast<std::uint64_t>(value.tv_sec), static_cast<std::uint64_t>(value.tv_nsec)}};
}

template <typename T>
yvo_point_result_t cell_of(yvo_query_result_value_type_t kind, const result_array<T> & value) noexcept
{
    if (!value) return null_cell;
    return {kind, {payload_address(value->data()), static_cast<std::uint64_t>(value->size())}};
}

} // namespace yvo::query::result_cells
