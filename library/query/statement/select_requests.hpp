#pragma once

// The executor-facing forms of the statements that read through a SELECT:
// SELECT, INSERT INTO ... SELECT, COPY (SELECT ...) INTO, ORDERBOOK and
// SLIPPAGE. They
// refer into the prerequest and the parsed statement, which outlive them.

#include "language/parse/data_statements.hpp"
#include "language/parse/order_book_statements.hpp"
#include "language/parse/parsed_select.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <optional>
#include <string>

namespace yvo::query {

struct select_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    evaluation_type prewhere_evaluation = evaluation_type::unclassified;
    evaluation_type where_evaluation = evaluation_type::unclassified;
    evaluation_type having_evaluation = evaluation_type::unclassified;
    restrict_to_clause restrict_to;
    join_type join_kind = join_type::none;
    const time::duration * lookback = nullptr;
    std::uint64_t skipped_rows = 0;
    std::uint64_t max_rows = 0;
    const time::interval_list * ranges = nullptr;
    const time::duration * group_duration = nullptr;
    std::optional<interpolation_spec> interpolation;
    const std::vector<order_stmt> * order_by = nullptr;
    const conditional_expression * prewhere = nullptr;
    const conditional_expression * where = nullptr;
    const conditional_expression * having = nullptr;
    // The rows of the AS_TABLES(...) source, when the statement has one.
    const temporary_table * as_tables = nullptr;

    // yvo_e_not_implemented (no message, conditions left unset) for a time
    // range other than the single all-time interval over a general table,
    // unless the statement is an ASOF JOIN.
    yvo_error_t initialize(const ast::parsed_select & statement, prerequest & prepared, error_trace & trace);
};

struct insert_select_request : select_request
{
    // The table that receives the rows; kept even when the SELECT part fails.
    std::string target;

    yvo_error_t initialize(const ast::parsed_insert_table & statement, prerequest & prepared,
                           error_trace & trace);
};

struct copy_select_request
{
    // The printed identifier of the SELECT's first source, a named table.
    std::string source;
    // The names of the select items that are plain columns, in order; they
    // point into the parsed statement.
    scalable_vector<const char *> column_names;
    const time::interval_list * ranges = nullptr;
    std::string path;
    const ast::file_format_args * format = nullptr;
    bool overwrite = true;

    // Always 0; a first source that is not a named table (which COPY's
    // validation refuses earlier) throws a standard exception.
    yvo_error_t initialize(const ast::parsed_copy_select & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct orderbook_request
{
    std::int32_t engine = 0;
    ast::orderbook_time_definition times;
    const ast::parsed_orderbook * statement = nullptr;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_orderbook & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct slippage_request
{
    const ast::parsed_slippage * statement = nullptr;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_slippage & statement, const prerequest & prepared,
                           error_trace & trace);
};

} // namespace yvo::query
