#pragma once

// Everything the preparation of one statement finds out before it runs: the
// tables it names, the entries FIND sources matched, its time ranges and
// conditions, its output list, the transaction it runs in and where the time
// went. One is built empty for each statement (inside its runner, schema
// generator or splitter); the statement kind's pipeline fills it pass by
// pass; it dies with its owner at the end of the call.

#include "client/handle/node_client_base.hpp"
#include "client/handle/perf_tracker.hpp"
#include "client/requests/transaction.hpp"
#include "client/requests/transaction_token.hpp"
#include "formats/import_reader.hpp"
#include "language/conditions/conditional_expression.hpp"
#include "language/parse/client_function.hpp"
#include "language/parse/find_request.hpp"
#include "language/parse/join_keywords.hpp"
#include "language/parse/maintenance_statements.hpp"
#include "language/parse/restrict_to_clause.hpp"
#include "language/parse/sort_order.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/named_expression.hpp"
#include "query/statement/order_stmt.hpp"
#include "query/statement/statement_kind.hpp"
#include "query/statement/table_info.hpp"
#include "query/statement/temporary_table.hpp"
#include "query_results/asof/asof_timestamps.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "records/entries/alias.hpp"
#include "serialization/kernel/entry_metadata.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"
#include "util/string_hasher.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

template <typename T> using scalable_vector = std::vector<T, tbb::scalable_allocator<T>>;

using statement_transaction = client::transaction<client::node_client_base>;

// A table's time extent and the buckets known of it.
struct table_extent
{
    time::interval interval;
    scalable_vector<base_time_type> buckets;
};

using table_extent_map =
    boost::unordered_flat_map<std::string, table_extent, tools::string_hasher, tools::string_equal_to>;

// Per table name, the stored columns by index: the columns that GROUP BY and
// WHERE DUPLICATE name.
using table_columns_by_index = std::map<std::string, group_clause::key_columns>;

// Per symbol table name, its texts by symbol code.
using symbol_table_texts =
    boost::unordered_flat_map<std::string, boost::unordered_flat_map<std::int64_t, std::string>,
                              tools::string_hasher, tools::string_equal_to>;

// The entries of each AS_TABLES(FIND(...)) source of one table list, in the
// order of the list.
using as_tables_results = std::vector<std::pair<find_request, std::vector<kernel::search_result>>>;

// The entries FIND sources matched: those of the main table list, and those
// of the right part of a join; then the same for the AS_TABLES sources.
struct found_entries_lists
{
    std::vector<kernel::search_result> tables;
    std::vector<kernel::search_result> joined_tables;
    as_tables_results as_tables;
    as_tables_results joined_as_tables;
};

struct prerequest
{
    prerequest();
    // Rolls back a transaction left open or precommitted; never throws.
    ~prerequest();
    prerequest(const prerequest &) = delete;
    prerequest & operator=(const prerequest &) = delete;

    // The messages that explain a refusal; every pass appends to it.
    error_trace errors;
    // Written first by every preparation pipeline.
    query::statement_kind statement_kind = query::statement_kind::none;
    // Complete (a node and an identity) once init_transaction ran.
    client::transaction_token token;
    // The transaction the statement runs in. Destroyed while open or
    // precommitted, it rolls back (transition 3) every entry it touched;
    // that never throws and only records the outcome in its state.
    std::optional<statement_transaction> transaction;
    // By table name: the tables the statement names (set_tables).
    table_map tables;
    // By table name: the tables that only sub-selects read, with their
    // columns (set_apart_sub_select_tables).
    table_map sub_select_tables;
    // By table name: time extent and known buckets (fetch_tables_range).
    table_extent_map table_extents;
    // The output column names (name_columns).
    scalable_vector<std::string> names;
    evaluation_type prewhere_evaluation = evaluation_type::unclassified;
    conditional_expression prewhere{true};
    evaluation_type where_evaluation = evaluation_type::unclassified;
    conditional_expression where{true};
    restrict_to_clause restrict_to;
    evaluation_type post_join_evaluation = evaluation_type::unclassified;
    // The WHERE condition held back until after an ASOF join.
    conditional_expression post_join_where{true};
    // The same, qualified with table names (qualify_where_conditions).
    conditional_expression qualified_post_join_where{true};
    evaluation_type having_evaluation = evaluation_type::unclassified;
    conditional_expression having{true};
    found_entries_lists found_entries;
    // The rows of the AS_TABLES sources (list_columns).
    temporary_table as_tables_data;
    // The statement's time ranges (set_ranges), narrowed by the time terms
    // of the conditions.
    time::interval_list ranges;
    // The same before the conditions narrowed them: a GROUP BY duration lays
    // out the buckets of the RANGE clause, whatever rows WHERE keeps.
    time::interval_list clause_ranges;
    // WHERE DUPLICATE (validate_where_duplicate).
    duplicate_type duplicate_mode = duplicate_type::none;
    table_columns_by_index duplicate_columns;
    // GROUP BY (validate_group_by): the bucket duration (all zero without
    // one), the point its grid runs through (the epoch, a time of day on
    // 1970-01-01 or the range's begin, whatever its year), the key columns
    // per table and the grouping flags.
    time::duration group_duration{};
    timespec range_start{};
    table_columns_by_index group_columns;
    bool group_by_table = false;
    bool group_by_timestamp = false;
    bool aggregated = false;
    bool client_grouping = false;
    std::optional<interpolation_spec> interpolation;
    // ORDER BY (validate_order_by): the resolved items and the names met.
    std::vector<order_stmt> order_by;
    boost::unordered_flat_set<std::string, tools::string_hasher, tools::string_equal_to> order_by_names;
    // PIVOT (set_pivot): its column, the expressions it spreads, and the
    // rank and direction of each output column it orders.
    std::optional<named_expression> pivot;
    std::vector<named_expression> pivot_expressions;
    boost::unordered_flat_map<std::string, std::pair<std::uint64_t, ast::sort_order>, tools::string_hasher,
                              tools::string_equal_to>
        pivot_order;
    // The kind of the statement's join (is_asof_join tells the ASOF joins).
    join_type join_kind = join_type::none;
    // The ASOF join's sides and timeline (fetch_timestamps).
    asof_timestamps asof;
    // The output list, in order.
    std::list<client_function> client_functions;
    // Where preparation and execution spent their time.
    std::deque<perf::function_profile, tbb::scalable_allocator<perf::function_profile>> profile;
    // The symbol tables resolved for the statement (resolve_symbol_literals).
    symbol_table_texts symbol_cache;
    // The reader of an IMPORT's file: load_and_validate_import_file opens
    // the one of the file's format (open_import_reader), the import
    // executor reads it.
    std::unique_ptr<import_reader> import_file;
};

} // namespace yvo::query
