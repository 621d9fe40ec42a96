#pragma once

// A row selection's bit store: one bit per row over 64-bit words, bit i being
// bit i mod 64 of word i / 64, with an owned byte buffer that the row
// evaluator leaves empty. Bits past the row count stay clear.

#include "util/buffer.hpp"

#include <boost/dynamic_bitset.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace yvo {

struct raw_timeseries_bitmap
{
    using bit_set = boost::dynamic_bitset<std::uint64_t, tbb::scalable_allocator<std::uint64_t>>;

    yvo::buffer buffer;
    bit_set bits;

    raw_timeseries_bitmap() = default;
    // Takes the buffer over and makes `rows` clear bits. Throws std::bad_alloc.
    raw_timeseries_bitmap(yvo::buffer && bytes, const std::size_t & rows)
        : buffer(std::move(bytes)), bits(rows)
    {
    }

    raw_timeseries_bitmap(const raw_timeseries_bitmap & other) : buffer(other.buffer.view()), bits(other.bits)
    {
    }
    raw_timeseries_bitmap & operator=(const raw_timeseries_bitmap & other)
    {
        if (this != &other) *this = raw_timeseries_bitmap{other};
        return *this;
    }
    // Leaves the source without bytes, words or rows.
    raw_timeseries_bitmap(raw_timeseries_bitmap && other) noexcept
        : buffer(std::move(other.buffer)), bits(std::move(other.bits))
    {
        other.bits = bit_set{};
    }
    raw_timeseries_bitmap & operator=(raw_timeseries_bitmap && other) noexcept
    {
        buffer = std::move(other.buffer);
        bits = std::move(other.bits);
        other.bits = bit_set{};
        return *this;
    }

    std::size_t size() const noexcept { return bits.size(); }
};

namespace query {

// How a row selection selects rows; 0 is never used.
enum class selection_state : std::int32_t
{
    all_rows = 1,
    no_rows = 2,
    // A value that cannot decide rows by itself; it selects no row.
    undetermined = 3,
    per_row = 4,
};

// A row selection: its bitmap is read only in the per_row state.
struct column_condition_type
{
    selection_state state = selection_state::no_rows;
    raw_timeseries_bitmap rows;
};

} // namespace query
} // namespace yvo
