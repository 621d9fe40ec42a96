#pragma once

// The per-table state of a SELECT that asks the nodes for aggregations: which
// functions go to the nodes and which are answered from the GROUP BY key, the
// request of each batch, the replies of every batch (decoded on the network
// thread that completes the batch, their key bytes copied into the policy's
// own arena) and, once every batch is done, their pairwise merge.
//
// Calling order: construction; create_message per batch (driver thread);
// on_success per node and batch token (network threads, concurrently);
// merge_unmerged with strides 1, 2, 4, ... until has_unmerged_results is
// false (driver thread); one conversion (transform_results or
// transform_grouped_results); destruction.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "client/tables/evaluate_aggregation_message.hpp"
#include "query/select/merged_symbols.hpp"
#include "query/select/whole_range_accumulator.hpp"
#include "query/statement/table_info.hpp"
#include "query_results/finalize/result_columns.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/grouped_results.hpp"
#include "records/tables/memory_arena.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"
#include "util/shared_buffer.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace yvo::query {
struct intermediate_results;
} // namespace yvo::query

namespace yvo::query::detail {

// The functions of an aggregation request in their sending order.
protocol::ts::aggregation_list sorted_aggregations(const table_info::function_map & functions);

class select_agg_policy
{
  public:
    // A plain column of an aggregating query that is a GROUP BY column: its
    // value is the group key's value at `group_by_position`.
    struct none_function_info
    {
        function_column column;
        std::uint64_t group_by_position = 0;
    };

    using function_map = table_info::function_map;
    using none_function_map = std::unordered_map<native_function, none_function_info, native_function_hash>;
    using reply_queue = std::vector<protocol::ts::evaluate_aggregation_result,
                                    tbb::scalable_allocator<protocol::ts::evaluate_aggregation_result>>;

    // `group_by_columns` (index to name, ascending) and the table are
    // borrowed and must outlive the policy; `group_by_origin` is in
    // nanoseconds since the epoch.
    select_agg_policy(client::perf_tracker & tracker, const yvo::alias<> & alias, const table_info & table,
                      const time::duration & group_by_duration,
                      const group_clause::key_columns & group_by_columns, std::int64_t group_by_origin);

    select_agg_policy(const select_agg_policy &) = delete;
    select_agg_policy & operator=(const select_agg_policy &) = delete;

    // Asks the nodes, beside the statement's functions, for the count of
    // the table's rows in each group: in a statement grouped by keys the
    // table lacks, every row of it is the NULL key's, and the nodes answer a
    // group for each shard with rows in the range, whether the conditions
    // kept any row of it or none. Those without a row are left out of the
    // merged groups. Called before the first message is made.
    void count_rows_of_groups();

    // The table's name, its key in the statement's tables.
    const std::string & name() const noexcept { return alias_.name; }
    const yvo::alias<> & key() const noexcept { return alias_; }
    const table_info & table() const noexcept { return table_; }

    // What the nodes can decide of the pushed condition on partial results,
    // when several tables' results merge before HAVING. Nothing decidable
    // is sent as true: the nodes then keep every group, where false would
    // have them drop groups the HAVING keeps.
    static conditional_expression reduce_extra_condition(const conditional_expression & extra);

    // The request of one batch. The conditions and the restriction are
    // moved in and travel separately; the symbol tables are shared.
    protocol::ts::evaluate_aggregation
    create_message(time::interval_list intervals, std::uint64_t max_rows, ast::sort_order direction,
                   conditional_expression prewhere, conditional_expression where,
                   conditional_expression extra_condition, kernel::restriction restriction,
                   const protocol::ts::symbol_tables & symbols) const;

    // Takes in the replies of one node of one batch, whole, under the
    // policy mutex: the first failed status (its timings recorded first) or
    // undecodable payload is returned; replies before it stay queued.
    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & data);

    // Queues one decoded reply, its byte-string and tuple keys copied into
    // the arena; a reply without results is dropped, its count with it.
    // Without a GROUP BY duration, the aggregations that merge alike in any
    // order fold into their groups at once (whole_range_accumulator.hpp).
    boost::system::error_code on_reply(protocol::ts::evaluate_aggregation_result && reply);

    bool has_unmerged_results() const noexcept { return !unmerged_results_.empty() || !accumulated_.empty(); }

    // One pass of the pairwise reduction: reply i + stride folds into reply i
    // for i = 0, 2 stride, 4 stride, ...; a stride not below the queue's
    // length runs the final step into merged_results(); without a GROUP BY
    // duration, that step folds each group's per-shard entries into one
    // (whole_range_groups.hpp), and hands over the groups folded already.
    void merge_unmerged(std::uint64_t stride);

    static void merge_pair(protocol::ts::evaluate_aggregation_result & into,
                           protocol::ts::evaluate_aggregation_result && from);

    // Adds one column per merged function, and one per GROUP BY column, to
    // the statement's result columns (appending to columns already there);
    // for a statement of one row (aggregates_into_one_row), a function that
    // no shard answered (no shard in the range, or no range left at all)
    // gets the empty aggregate's point: a count 0, NULL for the others. The
    // merged partial results are moved into the columns (a digest or a map
    // of counts is not copied), which the calling order allows: nothing
    // reads them after the conversion.
    void transform_results(intermediate_results & results);
    void transform_merged_results(result_column_map & columns);

    // The most grouped entries transform_grouped_results makes.
    std::uint64_t estimate_transformed_grouped_results_size() const;
    // Adds to `pending`, under their symbol tables, the codes of the
    // table's symbol columns that its merged results hold: keys of a symbol
    // GROUP BY column, and the values of aggregates of a symbol column.
    void collect_symbol_codes(pending_symbol_codes & pending) const;
    // Pours every merged entry into `grouped` under "$multitables", so that
    // equal groups of several tables meet: the keys in the merged form of
    // `keys` (merged_keys.hpp), written into the grouped results' arena
    // unless a tuple key of this policy's arena (which must then outlive
    // `grouped`) stands in that form already; a symbol column's codes, in
    // keys and aggregates, are the texts of `texts`.
    void transform_grouped_results(grouped_raw_results & grouped, const merged_key_layout & keys,
                                   const symbol_texts_by_table & texts) const;
    // Files an empty aggregate of every requested function into `group`,
    // one of the poured groups, so that a function of a table without a row
    // in the merged result still gets its column, laid on the groups like
    // the others: a count 0 in every group, NULL for other aggregations.
    void declare_grouped_functions(grouped_raw_results & grouped, const raw_group & group) const;
    // The merged ("$multitables") columns of the table's functions, without
    // a point, where no table of the merge has a group.
    void declare_merged_columns(result_column_map & columns) const;

    std::uint64_t scanned() const noexcept { return scanned_.load(std::memory_order_relaxed); }
    const protocol::ts::aggregated_results & merged_results() const noexcept { return merged_results_; }
    const function_map & requested_functions() const noexcept { return requested_functions_; }
    const none_function_map & none_functions() const noexcept { return none_functions_; }
    const function_map & functions() const noexcept { return functions_; }
    const reply_queue & unmerged_results() const noexcept { return unmerged_results_; }

  private:
    // The groups folded so far of a function that folds in any order.
    whole_range_accumulator & accumulator_of(const native_function & function);
    void transform_merged_results(grouped_raw_results & grouped, const merged_key_layout & keys,
                                  const symbol_texts_by_table & texts) const;
    void declare_aggregates_over_no_row(result_column_map & columns) const;
    void declare_columns_over_no_row(result_column_map & columns) const;
    // The merged map that supplies the GROUP BY keys: the one of the
    // smallest function, so that the choice never depends on hash order.
    const protocol::ts::aggregated_result_map * group_key_source() const;
    // Whether `function` is the row count the statement does not select.
    bool is_hidden_row_count(const native_function & function) const
    {
        return row_count_hidden_ && row_count_ && function == *row_count_;
    }

    client::perf_tracker & tracker_;
    mutable std::mutex mutex_;
    const yvo::alias<> & alias_;
    const table_info & table_;
    time::duration group_by_duration_;
    const group_clause::key_columns & group_by_columns_;
    std::int64_t group_by_origin_ = 0;
    function_map functions_;
    function_map requested_functions_;
    // count($timestamp), when count_rows_of_groups asked for it; `hidden`
    // when the statement does not select it itself.
    std::optional<native_function> row_count_;
    bool row_count_hidden_ = false;
    none_function_map none_functions_;
    std::atomic<std::uint64_t> scanned_{0};
    // Declared before every map whose keys view its bytes, so that those
    // maps go first: destroying a key never reads its bytes anyway.
    memory_arena arena_;
    reply_queue unmerged_results_;
    // The aggregations folded as their replies come, and the counts of the
    // replies that held nothing else.
    std::unordered_map<native_function, whole_range_accumulator, native_function_hash> accumulated_;
    std::uint64_t accumulated_count_ = 0;
    protocol::ts::aggregated_results merged_results_;
};

} // namespace yvo::query::detail
