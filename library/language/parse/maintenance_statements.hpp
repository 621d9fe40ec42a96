#pragma once

// The records of the statements that change or check stored tables: DROP
// TABLE, DELETE, UPDATE, TRIM TABLE and REPAIR TABLE. Without IN a statement
// works on the default time range; without WHERE on every row.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/identifier.hpp"
#include "language/parse/table_sources.hpp"
#include "language/parse/time_ranges_spec.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

enum class duplicate_type : std::uint32_t
{
    // No WHERE DUPLICATE clause.
    none = 0,
    // WHERE DUPLICATE alone: rows equal in every column.
    bare = 1,
    // WHERE DUPLICATE (columns): rows equal in the listed columns.
    listed = 2,
};

enum class repair_kind : std::uint8_t
{
    table = 0,
    index = 1,
};

namespace ast {

struct parsed_drop_table
{
    bool if_exists{false};
    table_source_list tables;
};

struct parsed_where_duplicate
{
    duplicate_type type{duplicate_type::none};
    // As written, repetitions kept.
    std::vector<std::string> columns;

    friend bool operator==(const parsed_where_duplicate &, const parsed_where_duplicate &) = default;
};

struct parsed_delete
{
    table_source_list tables;
    time_ranges_spec ranges;
    parsed_where_duplicate where_duplicate;
    conditional_expression where{true};
};

using assignment = std::pair<identifier, conditional_expression>;

struct parsed_update
{
    table_source_list tables;
    // In the order written; a column may be set twice.
    std::vector<assignment> assignments;
    time_ranges_spec ranges;
    conditional_expression where{true};
};

struct parsed_trim
{
    table_source_list tables;
    time_ranges_spec ranges;
};

struct parsed_repair_table
{
    table_source_list tables;
    // Always the default time range when the index is repaired.
    time_ranges_spec ranges;
    repair_kind kind{repair_kind::table};
};

} // namespace ast

} // namespace yvo::query
