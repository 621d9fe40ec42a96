#pragma once

// The raw-row policy: collects the rows of one table that the nodes return
// for a SELECT without aggregates. Replies of different nodes fold on the
// threads that receive them; each copies its strings out of the reply first
// and only then takes the policy's lock to join the policy's result. At the
// end the rows are filed under the table's key in the statement's
// intermediate results, for the expression stage to build columns from.

#include "client/handle/perf_tracker.hpp"
#include "client/readers/shard_part_order.hpp"
#include "client/requests/batch_token.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "language/parse/sort_order.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/table_info.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/select_results.hpp"
#include "time/duration.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query::detail {

using select_function = std::pair<kernel::ts_column_index, native_function>;
using select_function_list = std::vector<select_function, tbb::scalable_allocator<select_function>>;

// Every requested function of a table as a plain read of its column, by
// column index, without `$timestamp` and without repeats.
select_function_list make_select_functions(const table_info::function_map & requested);

// Folds the replies of one node batch into `accumulator`, each bucket
// marked as answered by its request's node (named in the accumulator's
// nodes where they lack it, the others keeping their positions): each reply's
// profile is recorded, its status checked, its payload decoded, and its
// strings and blobs kept where they lie, the accumulator then holding
// `received` (the bytes the replies were decoded from), or copied into its
// arena when a payload lies outside those bytes or its strings are a small
// share of them. The first failed status or
// undecodable payload (logged) is returned; the replies before it stay
// folded.
boost::system::error_code collect_bucketed_replies(client::perf_tracker & tracker,
                                                   const client::aliased_batch & batch,
                                                   const std::vector<chord::chord_carrier_reply> & replies,
                                                   const shared_buffer & received,
                                                   protocol::ts::evaluate_select_result & accumulator);

// Copies the string and blob values of `result`'s buckets that point
// elsewhere into its own arena, one allocation and one copy per run of values
// that follow each other: adjacent, or a few bytes apart inside `source` (the
// bytes they were decoded from, whose length prefixes lie between them).
void copy_values_into_arena(protocol::ts::evaluate_select_result & result, slice source);

// Joins `from` into `into`: arenas and held replies, the nodes that
// answered, and buckets by base time with `into`'s first on equal times.
// The scanned counts are left to the caller.
void merge_bucketed_result(protocol::ts::evaluate_select_result & into,
                           protocol::ts::evaluate_select_result && from);

// Turns the rows of every bucket around: the rows of nodes asked for the
// last rows first come latest first, and every stage after the read (the
// items over two columns, which pair their points by time) takes a table's
// rows in time order, as without a pushed order.
void reverse_bucket_rows(protocol::ts::evaluate_select_result & result);

// Makes each run of buckets of one base time (the parts of one shard that
// several nodes, or several buckets of one node, answered) whose rows are not
// in time order bucket after bucket one bucket of their rows in time order
// (or in reverse, as the nodes sent them), rows of one time in the order they
// came, the part of the node that owns the present bucket's name last: the
// order of the nodes' answers is not relied on.
void merge_shard_parts(protocol::ts::evaluate_select_result & result,
                       const client::present_bucket_owner & owner);

class select_policy
{
  public:
    select_policy(client::perf_tracker & tracker, const yvo::alias<> & key, const table_info & table,
                  const time::duration & group_by_duration,
                  const group_clause::key_columns & group_by_columns, const yvo::timespec & group_by_origin);

    select_policy(const select_policy &) = delete;
    select_policy & operator=(const select_policy &) = delete;

    // The table's name, its key in the statement's tables.
    const std::string & name() const noexcept { return key_.name; }
    const yvo::alias<> & key() const noexcept { return key_; }
    const table_info & table() const noexcept { return table_; }
    const select_function_list & functions() const noexcept { return functions_; }

    // The request of one piece: the table, the piece's intervals, the
    // pushed limit and order, PREWHERE, WHERE joined with the extra
    // condition, the restriction, the columns read and the symbol tables.
    protocol::ts::evaluate_select
    create_message(const time::interval_list & intervals, std::uint64_t max_rows, ast::sort_order direction,
                   conditional_expression && prewhere, conditional_expression && where,
                   conditional_expression && extra, kernel::restriction && restriction,
                   const protocol::ts::symbol_tables & symbols) const;

    // Folds one node's replies for this table; none of them is kept when one
    // fails.
    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & reply_buffer);

    std::uint64_t scanned_count() const;

    // Turns the rows read around (reverse_bucket_rows): of nodes that sent
    // their last rows first, they then come in time order.
    void reverse_rows();

    // Drops the rows folded so far (a read asked again from no row).
    void clear();

    // A policy of the same table and columns that holds no row: what one
    // piece of a read asked for apart folds into, taken in by absorb() once
    // the piece's every answer fitted.
    std::unique_ptr<select_policy> empty_twin() const;
    void absorb(select_policy && piece);

    // Files the rows under the table's key, after what an earlier stage may
    // have filed there, the parts of a shard merged by the owners of the
    // table's buckets on `ring` (the read's), the table's time to live read
    // afresh through `asks` where a shard has several parts (none: as the
    // statement found it); leaves the policy empty. Always 0.
    yvo_error_t transform_results(intermediate_results & results, const chord::map & ring,
                                  client::node_client_base * asks = nullptr);

  private:
    client::perf_tracker & tracker_;
    const yvo::alias<> & key_;
    const table_info & table_;
    select_function_list functions_;
    mutable std::mutex mutex_;
    protocol::ts::evaluate_select_result result_;
};

} // namespace yvo::query::detail
