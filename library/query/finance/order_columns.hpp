#pragma once

// The order events of a venue held column by column: one typed vector per
// position of the venue's layout, all of one length. Rows move together
// through a permutation applied to every column.

#include "records/tables/memory_arena.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace yvo::finance {

using order_column =
    std::variant<column_vector<double>, column_vector<std::int64_t>, column_vector<yvo::timespec>,
                 column_vector<std::string>, column_vector<yvo::slice>>;

enum class order_column_kind : std::size_t
{
    float64 = 0,
    int64 = 1,
    timestamp = 2,
    text = 3,
    view = 4,
};

// The columns, and the arena that owns the bytes the view columns point at.
struct order_columns : std::vector<order_column>
{
    memory_arena text;

    using std::vector<order_column>::vector;
    order_columns() = default;
    order_columns(order_columns &&) noexcept = default;
    order_columns & operator=(order_columns &&) noexcept = default;
};

// The length of the first column, 0 without columns.
std::size_t results_rows_count(const order_columns & columns) noexcept;

std::size_t column_length(const order_column & column) noexcept;
order_column make_empty_column(order_column_kind kind);

// True when every column has the first column's length.
bool columns_have_one_length(const order_columns & columns) noexcept;

// True when position k holds the kind kinds[k], for every k (and the set has
// exactly kinds.size() columns).
bool columns_have_kinds(const order_columns & columns, std::span<const order_column_kind> kinds) noexcept;

// Reorders every column so that row i becomes the row at order[i].
void apply_permutation(order_columns & columns, std::span<const std::uint32_t> order);

// Appends the rows of `tail` to `head`, position by position (the arena of
// `tail` moves into `head`'s). Different widths or kinds: yvo_e_internal_local,
// `head` unchanged.
yvo_error_t append_rows(order_columns & head, order_columns && tail);

// Indexes 0..n-1 sorted by key, not stable. Keys are compared as given;
// from 1000 rows on a radix sort runs, which orders the same way.
std::vector<std::uint32_t> sorted_permutation(std::span<const std::int64_t> keys);
std::vector<std::uint32_t> sorted_permutation(std::span<const yvo::timespec> keys);

// The rows of the runs [0, n) and [n, end), each ordered by key, merged
// stably (the first run first on equal keys) as a permutation.
std::vector<std::uint32_t> merged_permutation(std::span<const std::int64_t> keys, std::size_t n);
std::vector<std::uint32_t> merged_permutation(std::span<const yvo::timespec> keys, std::size_t n);

} // namespace yvo::finance
