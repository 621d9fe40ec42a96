#pragma once

// What the road's steps at the bounds carry beside an ordinary step's
// fields (probes.hpp draws and runs them):
// - a shard size of any unit, at and past its bounds (0, below a
//   millisecond, a fraction of one, the largest, INFINITE), for a CREATE
//   TABLE of a table of its own;
// - a SYMBOL value around the longest its symbol table takes (an entry
//   name stops at 1024 bytes, the symbol table's name and a prefix
//   included), written by INSERT, a push or UPDATE, and UPDATE values the
//   column must refuse (a bare column, a computed text);
// - an int64 result at and past the int64 bounds, written by INSERT or
//   UPDATE into a column of any type of the road's tables.

#include "soak/writes/durations.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yvo::soak::writes {

enum class symbol_road : std::uint8_t
{
    insert,
    push,
    update,
};

struct probe_plan
{
    // The shard size; empty: INFINITE.
    std::vector<duration_term> shard;
    // The bytes the symbol table's name has beyond its stem, and the
    // symbol's length.
    std::size_t symtable_padding = 0;
    std::size_t symbol_length = 0;
    symbol_road road = symbol_road::insert;
    // An UPDATE assignment of the symbol probe's table that is refused, as
    // "y = y || 'x'".
    std::string refused_set;
    // The int64 expression a bound step writes, and what it comes to: none
    // for NULL (the smallest int64).
    std::string expression;
    std::optional<std::int64_t> result;
};

} // namespace yvo::soak::writes
