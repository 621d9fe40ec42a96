#pragma once

// The cutting of pushed rows into shards and the batch push message of each
// shard. Messages view the pushed arrays, the row offsets and the symbol
// codes in place.

#include "client/push/symbol_codes.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/kernel/table_info.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "time/interval.hpp"
#include "util/large_array.hpp"

#include <yvo/batch_push.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace yvo::client {

struct shard_info
{
    // Milliseconds, a multiple of the shard size.
    std::int64_t start = 0;
    std::uint64_t row_count = 0;
    std::uint64_t range_count = 0;
};

struct table_shards
{
    std::uint64_t shard_count = 0;
    std::vector<std::string> column_names;
    std::vector<kernel::ts_column_index> column_indexes;
};

struct shards_metadata
{
    std::vector<shard_info> shards;
    std::vector<table_shards> tables;
    // Per row of every table with timestamps: nanoseconds from its shard's
    // start. Each is written once, into memory not zeroed first (the array
    // is as long as the rows), and `row_offsets` views them.
    util::large_array<std::int64_t> row_offset_values;
    std::span<std::int64_t> row_offsets;
    // Merged and cut at shard boundaries; each belongs to one shard, in shard order.
    std::vector<time::interval> truncate_ranges;
};

// The shard size that puts every row of a table into one shard.
inline constexpr std::uint64_t unbounded_shard_size = 9'223'372'036'854'775'807ull;

// The start (milliseconds) of the shard that holds `t` in a table described
// by `info`: 0 for a table without times, or of a shard size that no bounded
// shard takes, whose rows all go to one shard.
std::int64_t shard_start_at(const query::ast::table_info & info, const yvo::timespec & t) noexcept;

// A run of rows whose offsets are left to be written: `count` times from
// `times`, each taken in 64 bits from `first_ns` (the shard's start).
struct offset_run
{
    const yvo_timespec_t * times = nullptr;
    std::size_t count = 0;
    std::uint64_t first_ns = 0;
    std::int64_t * out = nullptr;
};

// How a table column of `type` travels in a push.
protocol::ts::column_kind push_kind_of(kernel::column_type type) noexcept;

// Writes the run's offsets, in pieces side by side when they are many.
void write_offsets(const offset_run & run);

// Writes the offsets of every run, the runs side by side when they hold many
// rows between them (a push of many shards).
void write_offsets(std::span<const offset_run> runs);

// Rows must be in time order. `schemas` holds one per table. With
// `deferred`, the rows' times must also be canonical and within the largest
// accepted time (as the push's checks leave them): runs of rows whose
// offsets a serializer in runs leaves in place (at least
// protocol::ts::viewed_run_bytes of them) are then listed there instead of
// written, for write_offsets() to write before the messages are sent.
shards_metadata make_shards_metadata(std::span<const yvo_exp_batch_push_table_t> tables,
                                     const yvo_exp_batch_push_table_schema_t * schemas, bool truncate,
                                     std::vector<offset_run> * deferred = nullptr);

using push_message =
    std::variant<protocol::ts::batch_push, protocol::ts::batch_push_truncate, protocol::ts::batch_push_async>;

// Per pushed column, the measure of its values when it is known already.
using column_measures = std::span<const std::optional<protocol::ts::buffer_measure>>;
// And the measures of its values' pieces of rows.
using column_piece_measures = std::span<const std::vector<protocol::ts::buffer_measure>>;

// The message of one shard. `row_offsets` points at the shard's first
// offset (null for a table without timestamps), `first_row` is the index of
// the shard's first row in the pushed arrays; `codes` and `next_range`
// advance past what the message takes; `measures` and `pieces` (empty, or
// one per column) are those of the shard's values. Throws api_exception for a pushed
// column the table lacks, or a symbol column without its symbol table or
// codes.
push_message make_message(const alias<> & table, const query::ast::table_info & info,
                          const shard_info & shard, const std::int64_t * row_offsets,
                          std::span<const std::string> column_names,
                          std::span<const kernel::ts_column_index> column_indexes,
                          std::span<const yvo_exp_batch_push_column_t> columns, symbol_code_cursors & codes,
                          const time::interval *& next_range, std::size_t first_row,
                          const yvo_exp_batch_options_t & options,
                          yvo_exp_batch_deduplication_mode_t deduplication,
                          std::vector<kernel::ts_column_index> duplicate_columns,
                          column_measures measures = {}, column_piece_measures pieces = {});

// A byte estimate from counts, without encoding: (w + 8) x rows + 88 + 49 x
// names, plus the real lengths of blob and string values.
std::uint64_t estimate_serialized_size(const protocol::ts::batch_push_data & data);

// "write_through", "asynchronous_client_push", joined by ",".
std::string batch_push_flags_to_string(std::uint64_t push_flags);

// "transactional", "truncate", "fast", "async" or "unknown".
std::string_view batch_push_mode_to_string(std::uint32_t mode) noexcept;

} // namespace yvo::client

namespace yvo::query {

// The description a push message carries: name-sorted columns, shard size,
// time to live and flags, copied from the table's schema.
ast::table_info make_table_info(const kernel::ts_root & root);
ast::table_info make_table_info(const kernel::table_info & table);

} // namespace yvo::query
