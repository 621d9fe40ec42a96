#pragma once

// The executor-facing forms of the statements that define tables: CREATE
// TABLE (with columns or AS SELECT), ALTER TABLE and CREATE AGGREGATED TABLE.
// Column descriptions and names view the parsed statement, which outlives
// the request.

#include "client/tables/column_descriptions.hpp"
#include "language/parse/data_statements.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/prerequest.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/column_type.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/kernel/column_description.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::query {

using alias_list = std::vector<yvo::alias<>>;

struct create_request
{
    bool if_not_exists = false;
    yvo::alias<> table;
    // Milliseconds; the largest value for a general table.
    std::int64_t shard_size = 0;
    std::vector<kernel::column_description> columns;
    bool has_timestamp_column = false;
    alias_list tags;
    // Seconds.
    std::int64_t ttl = 0;
    std::uint64_t table_flags = kernel::ts_table_flag_plain;

    // yvo_e_invalid_argument (no message) without columns, the tags already
    // built; a refused column description returns its code with its
    // messages in the prerequest's trace.
    yvo_error_t initialize(const ast::parsed_create_table & statement, prerequest & prepared,
                           error_trace & trace);
};

struct create_select_request
{
    bool if_not_exists = false;
    yvo::alias<> table;
    std::int64_t shard_size = 0;
    alias_list tags;
    std::int64_t ttl = 0;
    const ast::parsed_select * source_select = nullptr;

    // Always 0; only built for a statement that has a SELECT.
    yvo_error_t initialize(const ast::parsed_create_table & statement, prerequest & prepared,
                           error_trace & trace);
};

struct alter_request
{
    const client::transaction_token * transaction = nullptr;
    const table_map * tables = nullptr;
    // The columns to add.
    std::vector<kernel::column_description> columns;
    std::vector<client::column_name_pair> renamings;
    const std::vector<std::string> * drop_columns = nullptr;
    // Seconds; 0 when the statement sets none.
    std::int64_t ttl = 0;

    // The code of the first refused column description or renaming, its
    // messages in the prerequest's trace; renamings are not built once the
    // added columns were refused.
    yvo_error_t initialize(const ast::parsed_alter_table & statement, prerequest & prepared,
                           error_trace & trace);

  private:
    // The renamings in the form the column checks read; the pairs above
    // view them.
    std::vector<client::column_renaming> renaming_texts_;
};

// One kept select item of an aggregated table.
struct aggregated_function
{
    // Views into the parsed statement.
    std::string_view name;
    // The column type of the aggregate's values; 255 when there is none.
    std::uint8_t result_type = 255;
    std::uint64_t ordinal = 0;
    std::string_view symbol_table;
    aggregation_type aggregation = aggregation_type::none;
    // The index of the declared column it reads.
    std::uint64_t column_position = 0;
};

// The type an aggregation's values have over a column of type `column`;
// 255 for the aggregations an aggregated table cannot store.
std::uint8_t aggregated_result_type(aggregation_type aggregation, kernel::column_type column) noexcept;

struct create_aggregated_table_request
{
    bool if_not_exists = false;
    yvo::alias<> table;
    std::vector<kernel::column_description> columns;
    std::uint64_t sample_size = 0;
    // Nanoseconds.
    std::int64_t watermark = 0;
    alias_list tags;
    // Nanoseconds.
    std::int64_t ttl = 0;
    ast::window_size_value window_size;
    ast::window_size_value hop_size;
    std::vector<aggregated_function> functions;
    scalable_vector<std::uint64_t> partition_positions;

    // The code of a refused column description, its messages in the
    // prerequest's trace; yvo_e_invalid_query with a message for an item
    // without a name or without a declared column to read (preparation lets
    // neither through: this only guards the request).
    yvo_error_t initialize(const ast::parsed_create_aggregated_table & statement, prerequest & prepared,
                           error_trace & trace);
};

} // namespace yvo::query
