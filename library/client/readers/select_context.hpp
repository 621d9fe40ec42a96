#pragma once

// The preparation of a row selection from one table without the query
// language: the table's current schema, the requested columns with the
// output position the caller gives each, the symbol tables of every symbol
// column, and a WHERE condition whose symbol literals are codes. The random
// reader and the order-book fetcher keep one per reader; the timestamp and
// value selections read it.

#include "client/readers/owned_schema.hpp"
#include "client/readers/symbol_table_sets.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/condition_message_fields.hpp"
#include "language/conditions/conditional_expression.hpp"
#include "language/conditions/symbol_literals.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/memory_arena.hpp"
#include "records/tables/ts_column_index.hpp"
#include "serialization/protocol/ts/table_description.hpp"
#include "time/interval.hpp"
#include "util/integer_hasher.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace yvo::client {

class node_client_base;
class definition_beside_read;
class move_watch_beside_read;

struct client_information
{
    node_client_base & client;
    transaction_token token;
};

struct select_context
{
    // One symbol table as the context saw it when prepared. Node-based maps:
    // the value selection hands out views of the symbols' texts.
    struct sym_lookup
    {
        sym::symbol_code_map codes;
        sym::code_symbol_map symbols;
    };

    yvo::alias<> table;
    query::ast::table_info info;
    // The definition `info` describes, as the table's owner sent it.
    owned_schema definition;
    // Set by a reader kept from one read to the next: each read asks the
    // definition beside its rows there (definition_beside_read.hpp).
    definition_beside_read * definition_beside = nullptr;
    // Set by a read that listed the table's shards: the table's move watch
    // is read beside its rows (move_watch_beside_read.hpp).
    move_watch_beside_read * move_watch_beside = nullptr;
    // Output position of a requested symbol column -> its symbol table.
    boost::unordered_flat_map<std::uint64_t, std::string, tools::integer_hasher> output_symbol_tables;
    std::unordered_map<std::string, sym_lookup> symbol_tables;
    // The requested columns the table has, by ascending name.
    std::vector<kernel::ts_column_index> column_indexes;
    query::conditional_expression where{true};
    // Table column index -> the caller's output position.
    boost::unordered_flat_map<kernel::ts_column_index, std::uint64_t, tools::integer_hasher> output_positions;
    // Own the blob and string values the last value selection placed:
    // copies of them, or the received replies they view.
    memory_arena arena;
    std::vector<shared_buffer> held_replies;
    // False until a preparation succeeded, and again after one that failed:
    // a WHERE left half rewritten (a symbol its table lacks) must never
    // reach the nodes.
    bool prepared = false;
    // The symbol tables of the symbol columns a WHERE that still holds texts
    // reads (a literal under NOT keeps its text, which the nodes compare
    // with the symbols' texts): sent with every select. None when the WHERE
    // compares codes alone.
    protocol::ts::symbol_tables sent_symbols;
    // The codes a read met that `symbol_tables` lacks, by symbol table: a
    // symbol another client added since they were loaded.
    std::map<std::string, std::set<std::int64_t>, std::less<>> unknown_codes;
    // Set by the caller before preparing: a WHERE literal that its column's
    // symbol table lacks names no symbol, as in a SELECT (equal to no row, an
    // IN list without it), instead of refusing the preparation.
    bool absent_symbols_name_none = false;
};

// Column name -> the caller's output position.
using requested_columns = std::unordered_map<std::string, std::uint64_t>;

yvo_error_t init_select_context(client_information & information, select_context & context,
                                const yvo::alias<> & table, const query::conditional_expression & where,
                                const requested_columns & columns);

// Loads the whole symbol table `name` through the handle's cache into
// `tables` (codes added to what an earlier call left).
yvo_error_t resolve_sym_table(client_information & information, const std::string & name,
                              std::unordered_map<std::string, select_context::sym_lookup> & tables);

// The context's WHERE with the literals compared to its symbol columns
// replaced by their codes.
yvo_error_t resolve_where_clause_symbols(select_context & context);
yvo_error_t replace_symbols_in_where_clause(const std::vector<query::detail::symbol_literal> & literals,
                                            select_context & context);

// Sorts and merges `intervals`, then narrows them by the `$timestamp`
// comparisons `condition` joins by AND; returns the condition with those
// comparisons replaced by TRUE.
query::conditional_expression filter_intervals(time::interval_list & intervals,
                                               query::conditional_expression condition);

// The names of the columns `condition` reads.
std::set<std::string> columns_read_by(const query::conditional_expression & condition);

// The checks both selections make first: prepared, a table name, columns,
// as many output positions as column indexes.
bool select_context_usable(const select_context & context) noexcept;

} // namespace yvo::client
