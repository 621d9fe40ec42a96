#pragma once

// The window of a window function: a named window, or a partition list and
// a time-range frame.

#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

struct partition_clause
{
    std::vector<std::string> columns;
    friend bool operator==(const partition_clause &, const partition_clause &) = default;
};

struct range_clause
{
    // The row's own timestamp moved by `offset`.
    struct timestamp_offset
    {
        time::duration offset;
        friend bool operator==(const timestamp_offset &, const timestamp_offset &) = default;
    };

    // Unbounded, relative to the row, an absolute time, or a signed span.
    using frame_bound = std::variant<std::monostate, timestamp_offset, timespec, time::duration>;

    frame_bound begin;
    frame_bound end;

    bool is_set() const noexcept { return begin.index() != 0 || end.index() != 0; }
    friend bool operator==(const range_clause &, const range_clause &) = default;
};

struct over_clause
{
    // Set when the clause refers to a window of the WINDOW clause.
    std::string window_name;
    partition_clause partition;
    range_clause range;

    friend bool operator==(const over_clause &, const over_clause &) = default;
};

} // namespace yvo::query
