#pragma once

// The checks of a batch push that need nothing but the caller's records:
// options, tables, columns, row timestamps and truncate ranges. Each throws
// yvo::api_exception (yvo_e_invalid_argument) on the first fault it finds.

#include "serialization/protocol/ts/batch_push.hpp"

#include <yvo/batch_push.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace yvo::client {

// The largest row time, in nanoseconds since the epoch: the largest signed
// 64-bit count less one.
inline constexpr std::int64_t max_push_nanoseconds = 9'223'372'036'854'775'806;

// Mode above 3, then flags above 3.
void verify_options(const yvo_exp_batch_options_t & options);

// What the checks read of a pushed table on their way, so that no later
// step reads the rows again for it.
struct table_reading
{
    // The rows are in time order (read in the pass that checks their times).
    bool in_order = true;
    // One per column: for a string column, the measure of all its values
    // (taken in the pass that checks their bytes); none for the others.
    std::vector<std::optional<protocol::ts::buffer_measure>> measures;
    // One per column: for a string column, the measures of its pieces of
    // rows (as protocol::ts::measure_buffer_pieces() takes them); empty for
    // the others.
    std::vector<std::vector<protocol::ts::buffer_measure>> pieces;
};

// Names, column lists, row timestamps, column types and values, duplicate
// table names, deduplication and creation values. Returns one reading per
// table.
std::vector<table_reading> verify_tables(std::span<const yvo_exp_batch_push_table_t> tables);

// Truncate mode: every table's ranges are readable, bounded like row
// timestamps and not reversed. Transactional mode: no asynchronous client
// push. Other modes read nothing.
void verify_mode(const yvo_exp_batch_options_t & options, std::span<const yvo_exp_batch_push_table_t> tables);

} // namespace yvo::client
