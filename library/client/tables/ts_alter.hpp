#pragma once

// Changes to existing tables, each one request to the node that owns the
// entry it names.

#include "client/requests/outcome.hpp"
#include "client/requests/transaction.hpp"
#include "records/entries/alias.hpp"
#include "serialization/kernel/column_description.hpp"

#include <yvo/error.h>
#include <yvo/ts.h>

#include <boost/asio/buffer.hpp>

#include <chrono>
#include <span>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;
struct ttl_move_result;

// Refuses what is not a time-series table without sending; drops the cached
// schema once the node accepted. An answer lost or unreadable is sent once
// more and judged by the time to live the table holds then, as a change of
// its columns is (definition_change.hpp): judged done, the table joins the
// transaction as its first sending would have made it. The table's rows
// are then moved to the buckets the time to live names (ttl_move.hpp): a
// move that stops answers a partial failure saying how many shards are left.
// An aggregated table that holds rows keeps its time to live
// (aggregated_ttl.hpp). `moved`, when given, receives what the move did
// once the change was sent: a statement that does not commit the change
// answers for the rows all the same.
outcome ts_set_ttl(node_client_base & handle, const yvo::alias<> & table, std::chrono::seconds ttl,
                   transaction<node_client_base> * txn = nullptr, ttl_move_result * moved = nullptr);

// Drops the cached schema whatever the node answers.
yvo_error_t ts_insert_columns(node_client_base & handle, const yvo::alias<> & table,
                              const std::vector<kernel::column_description> & columns);
yvo_error_t ts_insert_columns(node_client_base & handle, const yvo::alias<> & table,
                              std::span<const yvo_ts_column_info_t> columns);
yvo_error_t ts_insert_columns(node_client_base & handle, const yvo::alias<> & table,
                              std::span<const yvo_ts_column_info_ex_t> columns);

// A named value under `entry`, inside the transaction.
yvo_error_t ts_embedded_put(transaction<node_client_base> & txn, const yvo::alias<> & table,
                            const yvo::alias<> & entry, std::string_view name,
                            boost::asio::const_buffer value);

// `table`: the table's name with its zero, or no bytes to find the table
// through the bucket's stored name.
yvo_error_t ts_bucket_nuke(node_client_base & handle, boost::asio::const_buffer table,
                           const yvo::alias<> & bucket);

} // namespace yvo::client
