#pragma once

// The executor-facing forms of the data statements the client writes itself
// without a SELECT: INSERT INTO ... VALUES, PUT and IMPORT. A request refers into
// the parsed statement and the prerequest, which outlive it (statement
// execution keeps it on its stack).

#include "language/parse/data_statements.hpp"
#include "language/parse/point_value.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/prerequest.hpp"
#include "records/entries/entry_type.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace yvo::query {

// No such column in the statement's list.
inline constexpr std::uint64_t no_position = std::numeric_limits<std::uint64_t>::max();

// One value column of an INSERT: names point into the parsed statement.
struct insert_column_info
{
    const char * table = nullptr;
    const char * column = nullptr;
    // The number of VALUES rows: how many values the column receives.
    std::uint64_t row_count = 0;
};

struct insert_request
{
    std::uint64_t timestamp_position = no_position;
    std::uint64_t table_position = no_position;
    // False for a general table (neither low bit of its flags set).
    bool timestamped = true;
    // The stored type of each value column (every column but "$timestamp"
    // and "$table"), in statement order.
    scalable_vector<kernel::column_type> column_types;
    scalable_vector<insert_column_info> columns;
    const std::vector<ast::value_row> * rows = nullptr;

    // yvo_e_invalid_argument without VALUES rows; yvo_e_alias_not_found when
    // the table is not among the prepared ones; yvo_e_column_not_found (with
    // "Could not find column '{}'.") for a column the table lacks, or
    // "$timestamp" named for a general table. The fields filled before a
    // failure stay filled.
    yvo_error_t initialize(const ast::parsed_insert_table & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct put_request
{
    std::string alias;
    kernel::entry_type entry_type = kernel::entry_type::blob;
    point_value value;

    // Copies the entry's name, type and value; always 0.
    yvo_error_t initialize(const ast::parsed_put & statement, const prerequest & prepared,
                           error_trace & trace);
};

struct import_request
{
    const client::transaction_token * transaction = nullptr;
    const char * table = nullptr;
    // The prerequest's reader of the file's format, opened by preparation.
    import_reader * reader = nullptr;
    yvo_exp_batch_deduplication_mode_t deduplication_mode = yvo_exp_batch_deduplication_mode_disabled;
    yvo_exp_batch_push_mode_t push_mode = yvo_exp_batch_push_fast;
    const ast::uri_list * files = nullptr;
    const ast::file_format_args * format = nullptr;
    // 0 when the statement gives no MAX_ERRORS.
    std::uint64_t max_errors = 0;

    // Always 0.
    yvo_error_t initialize(const ast::parsed_import_table & statement, prerequest & prepared,
                           error_trace & trace);
};

} // namespace yvo::query
