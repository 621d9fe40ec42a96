#pragma once

// The executor-facing forms of the statements that change or inspect
// existing tables: DELETE, UPDATE, TRIM TABLE, REPAIR, ANALYZE, DROP TABLE
// and NUKE. The tables they touch are those preparation resolved into the
// prerequest; the requests refer to them and to the parsed statement, which
// outlive them.

#include "language/parse/data_statements.hpp"
#include "language/parse/maintenance_statements.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/prerequest.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::query {

// What a statement without IN RANGE covers: 1970-01-01 to 5000-01-01.
time::interval all_time_interval() noexcept;

// The WHERE DUPLICATE state that preparation resolved.
struct duplicate_state
{
    const duplicate_type * mode = nullptr;
    const table_columns_by_index * columns = nullptr;
};

struct delete_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    time::interval_list ranges;
    const conditional_expression * where = nullptr;
    evaluation_type where_evaluation = evaluation_type::unclassified;
    duplicate_state duplicate;

    // Without ranges, a general table among the tables gets the all-time
    // interval. yvo_e_invalid_query (no message, the request still filled)
    // for WHERE DUPLICATE beside a condition that is not always true.
    yvo_error_t initialize(const ast::parsed_delete & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct update_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    // The statement's own clause; the executor reads the prerequest's.
    time::interval_list ranges;
    const conditional_expression * where = nullptr;
    evaluation_type where_evaluation = evaluation_type::unclassified;
    const std::vector<ast::assignment> * assignments = nullptr;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_update & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct trim_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    time::interval_list ranges;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_trim & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct repair_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    time::interval_list ranges;
    repair_kind mode = repair_kind::table;

    // yvo_e_invalid_query with "REPAIR TABLE in INDEX mode does not support
    // time ranges." for the INDEX form with any time range clause; nothing
    // is set then.
    yvo_error_t initialize(const ast::parsed_repair_table & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct analyze_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    time::interval_list ranges;
    // Its column list is empty for "*".
    const ast::parsed_analyze * statement = nullptr;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_analyze & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct drop_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    bool if_exists = false;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_drop_table & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct nuke_request
{
    // Empty when the bucket is named by its table and start.
    std::string bucket;
    std::string table;
    std::int64_t offset = 0;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_nuke & statement, const prerequest & prepared,
                           error_trace & trace);
};

} // namespace yvo::query
