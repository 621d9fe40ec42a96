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

    // Rows 0 .. n-1 with row i selected when `selected(i)`, written 64 rows a
    // word so that the loop stays free of per-bit bookkeeping.
    template <typename Predicate> static raw_timeseries_bitmap from_rows(std::size_t n, Predicate && selected)
    {
        raw_timeseries_bitmap result;
        result.bits.reserve(n);
        std::size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            std::uint64_t word = 0;
            for (unsigned j = 0; j < 64; ++j)
                word |= static_cast<std::uint64_t>(static_cast<bool>(selected(i + j))) << j;
            result.bits.append(word);
        }
        if (i < n) {
            std::uint64_t word = 0;
            for (unsigned j = 0; i + j < n; ++j)
                word |= static_cast<std::uint64_t>(static_cast<bool>(selected(i + j))) << j;
            result.bits.append(word);
            result.bits.resize(n);
        }
        return result;
    }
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

    static column_condition_type whole(selection_state state) { return {state, {}}; }
    static column_condition_type per_rows(raw_timeseries_bitmap rows)
    {
        return {selection_state::per_row, std::move(rows)};
    }

    // A state outside the four (0 included) acts as undetermined.
    bool undetermined() const noexcept
    {
        return state != selection_state::all_rows && state != selection_state::no_rows &&
               state != selection_state::per_row;
    }
    // False for every row: no_rows, or per_row with no bit set.
    bool none() const noexcept
    {
        return state == selection_state::no_rows || (state == selection_state::per_row && rows.bits.none());
    }
    // True for every row: all_rows, or per_row with every bit set (0 rows too).
    bool all() const noexcept
    {
        return state == selection_state::all_rows || (state == selection_state::per_row && rows.bits.all());
    }
};

} // namespace query
} // namespace yvo
