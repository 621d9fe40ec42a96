#pragma once

// What one read of a drawn table must give, what it gave, and the
// comparison of the two cell by cell. Each reader of the round turns its
// output into the same `observed` form: the row times and, per output
// column, one cell per row.

#include "readgen/drawn_tables.hpp"

#include <yvo/handle.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace yvo::readgen {

// An output column: one of the table's columns, or a special one.
inline constexpr int table_name_column = -2;
inline constexpr int timestamp_column = -1;

struct observed
{
    std::vector<std::string> names;
    std::vector<yvo_timespec_t> times;
    std::vector<std::vector<cell>> columns;
    // Set when the read failed; the text says how.
    std::string failure;
    // An Arrow read's batches as an IPC stream, for the Arrow project's
    // reader (arrow_check.mjs); empty for the other reads.
    std::vector<std::uint8_t> ipc;
};

// What a read of `tables` through `sources` (each a column index of the
// schema, or a special column) gives over `ranges` (per table; every row
// when empty): the tables one after the other, each in time order.
observed expected_read(const std::vector<const drawn_table *> & tables,
                       const std::vector<std::vector<yvo_ts_range_t>> & ranges,
                       const std::vector<int> & sources);

struct check_tally
{
    std::size_t checks = 0;
    std::size_t failures = 0;
    std::size_t cells = 0;
    std::vector<std::string> messages;

    // Compares and counts; the first differences go into the messages,
    // named by `what`.
    void compare(const std::string & what, const observed & want, const observed & got);
};

// The round over one drawn table (and its twin) on a connected handle:
// every reader, each against expected_read.
// With `arrow_folder` not empty, each Arrow read is also written there as an
// IPC stream beside the cells it must hold (NAME.arrows, NAME.json).
void check_table(yvo_handle_t handle, std::mt19937_64 & random, const drawn_table & table,
                 const drawn_table & twin, const std::string & arrow_folder, check_tally & tally);

} // namespace yvo::readgen
