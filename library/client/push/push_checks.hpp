#pragma once

// The checks of a batch push that need nothing but the caller's records:
// options, tables, columns, row timestamps and truncate ranges. Each throws
// yvo::api_exception (yvo_e_invalid_argument) on the first fault it finds.

#include <yvo/batch_push.h>

#include <cstdint>
#include <span>
#include <vector>

namespace yvo::client {

// The largest row time, in nanoseconds since the epoch: the largest signed
// 64-bit count less one.
inline constexpr std::int64_t max_push_nanoseconds = 9'223'372'036'854'775'806;

// Mode above 3, then flags above 3.
void verify_options(const yvo_exp_batch_options_t & options);

// Names, column lists, row timestamps, column types and values, duplicate
// table names, deduplication and creation values. Returns, one per table,
// whether its rows are in time order (1) or not (0), read in the same pass
// over the row times as their check.
std::vector<char> verify_tables(std::span<const yvo_exp_batch_push_table_t> tables);

// Truncate mode: every table's ranges are readable, bounded like row
// timestamps and not reversed. Transactional mode: no asynchronous client
// push. Other modes read nothing.
void verify_mode(const yvo_exp_batch_options_t & options, std::span<const yvo_exp_batch_push_table_t> tables);

} // namespace yvo::client
