#pragma once

// The records of the statements that write entries and rows, define and
// change tables, copy and import files: PUT, NUKE, INSERT, GRANT, CREATE
// TABLE, CREATE AGGREGATED TABLE, COPY, ANALYZE, ALTER TABLE and IMPORT.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/client_function.hpp"
#include "language/parse/column_description.hpp"
#include "language/parse/file_format_args.hpp"
#include "language/parse/parsed_select.hpp"
#include "language/parse/point_value.hpp"
#include "language/parse/table_sources.hpp"
#include "language/parse/time_literals.hpp"
#include "language/parse/time_ranges_spec.hpp"
#include "records/entries/entry_type.hpp"
#include "records/entries/privilege.hpp"

#include <yvo/batch_push.h>

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace yvo {

// The shard size of SHARD_SIZE INFINITE, in milliseconds.
inline constexpr std::int64_t infinite_shard_size = std::numeric_limits<std::int64_t>::max();
// A time to live of 0 seconds: none.
inline constexpr std::int64_t ts_ttl_disabled = 0;

} // namespace yvo

namespace yvo::query {

// One day, in milliseconds: the shard size when SHARD_SIZE is absent.
inline constexpr std::int64_t default_shard_size = 86'400'000;

struct column_renaming
{
    std::string column_name;
    std::string new_column_name;

    friend bool operator==(const column_renaming &, const column_renaming &) = default;
};

namespace ast {

struct parsed_put
{
    kernel::entry_type type{kernel::entry_type::blob};
    std::string alias;
    // After a successful parse its kind suits `type` (a DOUBLE entry's
    // integer has become a real).
    point_value content;
};

// Either the bucket's identifier, or its table and base time: a consumer
// tells them apart by whether `bucket_id` is empty.
struct parsed_nuke
{
    std::string bucket_id;
    std::string table_name;
    std::int64_t offset{0};
};

using value_row = std::vector<conditional_expression>;

// Either columns with rows of as many values each, or a SELECT.
struct parsed_insert_table
{
    std::string table_name;
    std::vector<std::string> columns;
    std::vector<value_row> rows;
    std::optional<parsed_select> select;
};

struct parsed_grant
{
    auth::privilege privileges{};
    table_source_list targets;
    std::vector<std::string> grantees;
};

// Either column definitions or a SELECT.
struct parsed_create_table
{
    bool if_not_exists{false};
    std::string table_name;
    std::vector<column_description> columns;
    // Milliseconds; `infinite_shard_size` for INFINITE.
    std::int64_t shard_size{default_shard_size};
    // What the SHARD_SIZE's duration holds below whole milliseconds, in
    // nanoseconds, of its sign (`shard_size` is cut toward zero):
    // check_statement refuses a shard size that is not whole milliseconds.
    std::int64_t shard_size_submillisecond_ns{0};
    std::vector<std::string> tags;
    // Seconds; `ts_ttl_disabled` without TTL.
    std::int64_t ttl{ts_ttl_disabled};
    // What the TTL's duration holds below whole seconds, in nanoseconds, of
    // its sign (`ttl` is cut toward zero): check_statement refuses a TTL
    // that is negative or not whole seconds.
    std::int64_t ttl_subsecond_ns{0};
    std::optional<parsed_select> select;
};

struct parsed_create_aggregated_table
{
    bool if_not_exists{false};
    std::string table_name;
    std::vector<column_description> columns;
    std::uint64_t sample_size{1000};
    // Whole seconds.
    std::int64_t watermark{0};
    std::vector<std::string> tags;
    // Whole seconds; `ts_ttl_disabled` without TTL.
    std::int64_t ttl{ts_ttl_disabled};
    // As parsed_create_table's.
    std::int64_t ttl_subsecond_ns{0};
    parsed_window window;
    aggregated_table_function_list functions;
};

struct parsed_copy_select
{
    parsed_select select;
    std::string path;
    file_format_args format_args;
    // False asks to append, which the execution refuses.
    bool overwrite{true};
};

struct parsed_analyze
{
    // Empty for "*".
    std::vector<std::string> columns;
    table_source_list tables;
    time_ranges_spec time_ranges;
};

// Exactly one alteration: one of the three lists holds items, or all are
// empty and `ttl` is the new time to live.
struct parsed_alter_table
{
    table_source_list tables;
    std::vector<column_description> columns_to_add;
    std::vector<std::string> columns_to_drop;
    std::vector<column_renaming> column_renamings;
    // Whole seconds.
    std::int64_t ttl{0};
    // As parsed_create_table's.
    std::int64_t ttl_subsecond_ns{0};
};

using uri_list = std::vector<std::string, tbb::scalable_allocator<std::string>>;

struct parsed_import_table
{
    std::string table_name;
    file_format_args format;
    yvo_exp_batch_deduplication_mode_t deduplication_mode{yvo_exp_batch_deduplication_mode_disabled};
    yvo_exp_batch_push_mode_t push_mode{yvo_exp_batch_push_fast};
    uri_list uris;
    std::optional<std::uint64_t> max_errors;
};

} // namespace ast

} // namespace yvo::query
