#pragma once

// Cursors over the rows of a result column: the row's timestamp and its
// value, advanced together. One alternative per storage kind, in the
// storage variant's order, so the cursor's index is the storage kind.

#include "query_results/columns/timestamped_column.hpp"

#include <cstdint>
#include <variant>

namespace yvo::query {

template <typename T> struct column_cursor_of
{
    using value_type = T;

    const yvo::timespec * time = nullptr;
    const T * value = nullptr;

    const yvo::timespec & timestamp() const noexcept { return *time; }
    const T & operator*() const noexcept { return *value; }
    column_cursor_of & operator++() noexcept
    {
        ++time;
        ++value;
        return *this;
    }
    // Rows are told apart by their timestamp slot alone.
    friend bool operator==(const column_cursor_of & a, const column_cursor_of & b) noexcept
    {
        return a.time == b.time;
    }
};

using column_cursor =
    std::variant<column_cursor_of<std::int64_t>, column_cursor_of<double>, column_cursor_of<shared_buffer>,
                 column_cursor_of<yvo::timespec>, column_cursor_of<result_array<double>>,
                 column_cursor_of<result_array<std::int64_t>>, column_cursor_of<result_array<yvo_timespec_t>>,
                 column_cursor_of<result_array<yvo_string_t>>, column_cursor_of<result_array<yvo_blob_t>>>;

static_assert(std::variant_size_v<column_cursor> == std::variant_size_v<result_column_storage_variant>);

// The cursor at the first row, and the one past the last row.
column_cursor cbegin_result_column(const result_column_storage_variant & storage) noexcept;
column_cursor cend_result_column(const result_column_storage_variant & storage) noexcept;

} // namespace yvo::query
