#pragma once

// The working record of one statement on the client: execution fills it with
// raw rows, partial aggregates and result columns; finalization reads it to
// build the output columns. It copies the small settings of the statement's
// prerequest and points at everything large there: those pointers stay valid
// because the runner keeps the prerequest alive and unmoved, and destroys
// this record first.

#include "language/parse/column_description.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/row_results.hpp"
#include "query/statement/table_lookup_column.hpp"
#include "query_results/columns/timeline_layout.hpp"
#include "query_results/finalize/result_columns.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/pivoted_grouping.hpp"
#include "records/aggregation/partial_result.hpp"
#include "serialization/protocol/ts/select_results.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace yvo::query {

// Table aliases hash and compare through their identifier.
struct alias_id_hash
{
    std::size_t operator()(const yvo::alias<> & value) const noexcept
    {
        constexpr std::uint64_t k = 0x9E3779B9u;
        const yvo::id & id = value.id;
        return id.w0 ^ (id.w1 + k) ^ (id.w2 + 2 * k) ^ (id.w3 + 3 * k);
    }
};

struct alias_id_equal
{
    bool operator()(const yvo::alias<> & left, const yvo::alias<> & right) const noexcept
    {
        return left.id == right.id;
    }
};

// Per table, per native function, the partial results the nodes returned.
using partial_result_list =
    std::vector<aggregation::partial_result, tbb::scalable_allocator<aggregation::partial_result>>;
using function_partial_results =
    boost::unordered_flat_map<native_function, partial_result_list, native_function_hash, std::equal_to<>,
                              tbb::scalable_allocator<std::pair<const native_function, partial_result_list>>>;
using table_partial_results = boost::unordered_flat_map<
    yvo::alias<>, function_partial_results, alias_id_hash, alias_id_equal,
    tbb::scalable_allocator<std::pair<const yvo::alias<>, function_partial_results>>>;

struct intermediate_results
{
    intermediate_results() = default;
    intermediate_results(const intermediate_results &) = delete;
    intermediate_results & operator=(const intermediate_results &) = delete;

    // Binds the record to the statement's prerequest (which it does not
    // change): copies the small settings and the lists later stages change,
    // points at the rest, empties the result columns and the row count. The
    // messages, the statement kind, LIMIT and OFFSET, the order columns and
    // the partial and look-back results are left as they are.
    void initialize(prerequest & request);

    error_trace errors;
    // Stored by the execute step right after initialize.
    query::statement_kind statement_kind = query::statement_kind::none;
    const client::transaction_token * token = nullptr;
    const time::interval_list * time_ranges = nullptr;
    // The RANGE clause's own ranges, whose buckets FILL lays out.
    const time::interval_list * clause_ranges = nullptr;
    // The GROUP BY clause: bucket duration, the point its grid runs
    // through, the key columns per table.
    group_clause group_by;
    bool group_by_table = false;
    bool group_by_timestamp = false;
    bool aggregated = false;
    bool client_grouping = false;
    std::optional<interpolation_spec> interpolation;
    evaluation_type prewhere_evaluation = evaluation_type::unclassified;
    evaluation_type where_evaluation = evaluation_type::unclassified;
    restrict_to_clause restrict_to;
    evaluation_type joined_where_evaluation = evaluation_type::unclassified;
    const conditional_expression * joined_where = nullptr;
    evaluation_type having_evaluation = evaluation_type::unclassified;
    const conditional_expression * having = nullptr;
    // The HAVING condition as the client GROUP BY rewrote it (to read the
    // hidden columns of computed arguments); `having` then points here.
    conditional_expression grouped_having{true};
    // LIMIT and OFFSET; 0 for none.
    std::uint64_t row_limit = 0;
    std::uint64_t row_offset = 0;
    const table_map * tables = nullptr;
    // The tables that only sub-selects read.
    const table_map * sub_select_tables = nullptr;
    const table_extent_map * table_ranges = nullptr;
    // An empty list means there is nothing to finalize.
    scalable_vector<std::string> * column_names = nullptr;
    std::list<client_function> * client_functions = nullptr;
    // PIVOT rewrites the ORDER BY list in place.
    std::vector<order_stmt> * order_by = nullptr;
    // The ORDER BY rank and direction of each output column name, as the
    // list stood before PIVOT changed it.
    const decltype(prerequest::pivot_order) * order_by_positions = nullptr;
    // How many consecutive ORDER BY items order as one key (the tie groups);
    // empty when every item is a group of its own.
    scalable_vector<std::uint64_t> order_columns;
    std::optional<named_expression> pivot;
    std::span<const named_expression> pivot_expressions;
    const boost::unordered_flat_set<std::string, tools::string_hasher, tools::string_equal_to> *
        order_by_names = nullptr;
    const join_type * join = nullptr;
    // The ASOF join's sides, timelines, interpolation and look-back.
    const asof_timestamps * asof = nullptr;
    table_partial_results partial_results;
    // Per table (by its key in `tables`), the raw rows the nodes returned,
    // symbol codes already turned into their symbols.
    std::map<yvo::alias<>, protocol::ts::evaluate_select_result, alias_name_less> raw_results;
    // For an ASOF JOIN with LOOKBACK: what the nodes returned for the window
    // before the range, per table and function (filled by SELECT execution).
    table_partial_results lookback_results;
    result_column_map native_columns;
    // PIVOT's columns when the client GROUP BY reads them next: each keeps
    // its value's own rows and stands for its layout on the pivot's timeline
    // until a stage lays it out, and the most cells such layouts may take.
    sparse_columns sparse_pivoted;
    std::size_t sparse_pivot_cell_limit = 0;
    // PIVOT grouped by key columns: each pivot value's items and key columns
    // (pivoted_grouping.hpp); empty otherwise.
    std::vector<pivoted_value_grouping> pivoted_groupings;
    // The LOOKUPs keyed by their table alone, fetched before finalization.
    table_lookup_list table_lookups;
    std::uint64_t row_count = 0;
    // Points the nodes scanned for the statement.
    std::uint64_t scanned_point_count = 0;
    std::vector<column_description> column_descriptions;
    std::deque<perf::function_profile, tbb::scalable_allocator<perf::function_profile>> profiles;
    const symbol_table_texts * symbol_literals = nullptr;
    // The rows of a statement whose executor gives them whole (ORDERBOOK,
    // SLIPPAGE): the caller gets them as they are, never finalized.
    std::optional<row_results> built_rows;
};

// Whether the statement aggregates without GROUP BY (no bucket, no key, no
// `$table` nor `$timestamp` grouping, no PIVOT, no ASOF JOIN): its answer is
// one row, also over no row at all (counts 0, every other aggregation NULL),
// as a WHERE that keeps nothing gives it.
bool aggregates_into_one_row(const intermediate_results & results) noexcept;

// Whether the statement aggregates the rows of an ASOF join without GROUP BY
// (nor PIVOT): the client folds the joined rows into its one row, also where
// no row is joined, as an aggregation over no row of one table gives it.
bool aggregates_joined_rows_into_one_row(const intermediate_results & results) noexcept;

// Whether the statement aggregates grouped by `$table` alone: each table
// that holds a selected column answers its one row, also over no row in the
// range (counts 0, every other aggregation NULL), as that table alone without
// GROUP BY would, and as it gets its empty buckets under GROUP BY $table and
// a duration.
bool aggregates_into_one_row_per_table(const intermediate_results & results) noexcept;

// Whether FILL lays out the buckets of the statement's ranges (a GROUP BY of
// a duration alone): its answer lists every bucket, also over no row read.
bool fills_buckets(const intermediate_results & results) noexcept;

// Whether the statement is an ASOF JOIN RANGE: its answer lists every step
// of the join's range, also where no row is read (every value NULL), as a
// PREWHERE that leaves none of the range or keeps no row gives it.
bool lays_out_join_steps(const intermediate_results & results) noexcept;

} // namespace yvo::query
