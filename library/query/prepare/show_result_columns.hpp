#pragma once

// The preparation passes of the statements whose result is a fixed table
// that their executor fills: they register the pseudo-tables the rows
// belong to, one output item per column of each table (an identifier
// qualified by the table, at the position of its output column) and the
// output column names. They read nothing from the cluster and always
// succeed (memory exhaustion aside).

#include "language/parse/parsed_statement.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace yvo::query {

// Appends an item whose expression is `table`.`column` (text: the bare
// column name) at `position`.
void append_column_item(prerequest & prepared, const yvo::alias<> & table, std::string_view column,
                        std::uint64_t position);
// Appends the item `$table` (text "$table") at position 0.
void append_table_name_item(prerequest & prepared);

// The `$table` item, then per table of the map, in name order, one item per
// name at positions 1, 2, ...; the output names become "$table" and the
// names.
void add_tables(prerequest & prepared, std::initializer_list<std::string_view> names);

// SHOW TABLES: one column "name" over the pseudo-table "$table".
struct show_tables
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

// SHOW TABLE: "$table", then "column", "type", "no.", "shard size", "ttl",
// "symbol table", "has $timestamp" per table.
struct set_show_table
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

// SHOW USERS: "$node", then the five user columns per node of the ring
// snapshot, each node a pseudo-table named by the text of its id.
struct set_show_users
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

// SHOW USER_PROPERTY: "property" and "value" over "$none".
struct set_show_user_properties
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

// SHOW GRANTS: "$table", then "uid", "privileges", "inherited privileges"
// per entry.
struct set_show_grants_entries
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

// GET TAGS: one unqualified item per entry, named after it, at its rank.
struct set_get_tags_entries
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

// SHOW DISK_USAGE: "$table", "disk_usage"; a statement without a source is
// yvo_e_invalid_argument.
struct show_disk_usage
{
    const ast::parsed_show_disk_usage & statement;
    prerequest & prepared;
    yvo_error_t execute() const;
};

struct add_repair_columns
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

struct add_analyze_columns
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

struct add_trim_columns
{
    prerequest & prepared;
    yvo_error_t execute() const;
};

} // namespace yvo::query
