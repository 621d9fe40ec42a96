#pragma once

// Table creation: the root (the schema record under the table's own name)
// with one request to its owner, then, for an aggregated table, its one
// bucket with one request to the bucket's owner. Argument errors that carry
// a message are thrown as yvo::api_exception; the rest come back as codes.

#include "client/requests/outcome.hpp"
#include "client/requests/transaction.hpp"
#include "errors/api_exception.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/kernel/column_description.hpp"

#include <yvo/error.h>
#include <yvo/ts.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;

// One shard for all time: tables without "$timestamp" and aggregated tables.
inline constexpr std::chrono::milliseconds whole_time_shard{INT64_MAX};
// The largest shard whose count of nanoseconds fits 64 bits.
inline constexpr std::int64_t max_shard_size_ms = 9'223'372'036'854;

// Within [1, 9223372036854] ms, or exactly the whole-time shard.
bool valid_shard_size(std::chrono::milliseconds shard_size) noexcept;

// The bucket of an aggregated table: base time 0, whole-time shard suffix.
yvo::alias<> aggregated_table_bucket_alias(const yvo::alias<> & table, std::chrono::seconds ttl);

// What the cluster holds now under a table's name, against a creation of a
// plain table of this shard size and these columns (names and types, in
// order, "$timestamp" aside): that table, nothing, another definition, or
// what cannot be read.
enum class created_table_state : std::uint8_t
{
    as_asked,
    absent,
    other,
    unreadable,
};

// What a creation whose own answer was lost says of a table of its
// definition it finds: nothing tells it from one that stood before.
inline constexpr const char * found_table_of_definition =
    "a table of this definition exists; it may have been created by this statement or may have existed "
    "before.";

created_table_state read_created_table(node_client_base & handle, const yvo::alias<> & table,
                                       std::chrono::milliseconds shard_size,
                                       const std::vector<kernel::column_description> & columns);

namespace detail {

// What both senders run. `timestamp_first`: the caller's columns began with
// "$timestamp". An existing table is no error under `if_not_exists`.
//
// A creation whose answer was lost or unreadable is sent again and judged by
// the table it finds (definition_change.hpp). Finding a table of the
// definition asked, it may have made it, or the table stood before the
// statement: nothing the cluster lists tells the two apart (an empty table
// is no proof: another client may have made it a moment before), so the
// outcome is "may have been done" with the asked state found, never a
// success that would have the caller believe a new, empty table was made; a
// caller that finishes a creation judged by its state (the tags of CREATE
// TABLE ... WITH TAGS) leaves such a table as it is. Under IF NOT EXISTS the
// table found is what was asked: done.
template <typename Sender>
outcome ts_create(Sender & sender, node_client_base & handle, const yvo::alias<> & table,
                  std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool timestamp_first,
                  bool if_not_exists, const std::optional<kernel::ts_aggregated> & aggregated,
                  std::uint64_t flags);

} // namespace detail

outcome ts_create(node_client_base & handle, const yvo::alias<> & table, std::chrono::milliseconds shard_size,
                  std::chrono::seconds ttl, const std::vector<kernel::column_description> & columns,
                  bool timestamp_first, bool if_not_exists, std::uint64_t flags);

// The flat forms: an outcome that may have been made throws its message
// (code_of).
yvo_error_t ts_create(node_client_base & handle, const yvo::alias<> & table,
                      std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                      std::span<const yvo_ts_column_info_t> columns, bool if_not_exists);

yvo_error_t ts_create(node_client_base & handle, const yvo::alias<> & table,
                      std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                      std::span<const yvo_ts_column_info_ex_t> columns, bool if_not_exists);

yvo_error_t ts_create(node_client_base & handle, const yvo::alias<> & table,
                      std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                      std::span<const yvo_ts_column_info_ex_t> columns, bool if_not_exists,
                      std::uint64_t flags);

outcome ts_create(node_client_base & handle, const yvo::alias<> & table, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool if_not_exists,
                  const kernel::ts_aggregated & aggregated);

// Inside a transaction: both requests become part of it.
outcome ts_create(transaction<node_client_base> & txn, const yvo::alias<> & table,
                  std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool timestamp_first,
                  bool if_not_exists, std::uint64_t flags);

outcome ts_create(transaction<node_client_base> & txn, const yvo::alias<> & table, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool if_not_exists,
                  const kernel::ts_aggregated & aggregated);

// The same in its two steps, for a caller that judges a failure of the
// second by what the first made: the root (an existing table is no error
// under `if_not_exists`), then the bucket.
outcome ts_create_aggregated_root(transaction<node_client_base> & txn, const yvo::alias<> & table,
                                  std::chrono::seconds ttl,
                                  const std::vector<kernel::column_description> & columns, bool if_not_exists,
                                  const kernel::ts_aggregated & aggregated);
outcome ts_create_aggregated_bucket(transaction<node_client_base> & txn, const yvo::alias<> & table,
                                    std::chrono::seconds ttl, const kernel::ts_aggregated & aggregated);

} // namespace yvo::client
