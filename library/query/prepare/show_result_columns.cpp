#include "query/prepare/show_result_columns.hpp"

#include "language/parse/reserved.hpp"
#include "query/statement/fixed_column_names.hpp"

#include <string>
#include <vector>

namespace yvo::query {

namespace {

// Enters a pseudo-table of the main table list unless one of that name is
// there already (which is then kept as it is).
void insert_pseudo_table(table_map & tables, const yvo::alias<> & table)
{
    const auto at = tables.lower_bound(table);
    if (at != tables.end() && at->first.name == table.name) return;
    tables.emplace_hint(at, table, table_info{table_origin::from, table});
}

void append_names(prerequest & prepared, std::initializer_list<std::string_view> names)
{
    for (const std::string_view name : names)
        prepared.names.emplace_back(name);
}

} // namespace

void append_column_item(prerequest & prepared, const yvo::alias<> & table, std::string_view column,
                        std::uint64_t position)
{
    identifier qualified{table.name, std::string{column}};
    client_function & item = prepared.client_functions.emplace_back(expression{std::move(qualified)},
                                                                    std::string{}, std::string{column});
    item.column_index = position;
}

void append_table_name_item(prerequest & prepared)
{
    const identifier & table = reserved::identifier::table;
    client_function & item =
        prepared.client_functions.emplace_back(expression{table}, std::string{}, table.str());
    item.column_index = 0;
}

void add_tables(prerequest & prepared, std::initializer_list<std::string_view> names)
{
    append_table_name_item(prepared);
    for (const auto & [table, info] : prepared.tables) {
        std::uint64_t position = 1;
        for (const std::string_view name : names)
            append_column_item(prepared, table, name, position++);
    }
    prepared.names.clear();
    prepared.names.push_back(reserved::identifier::table.str());
    append_names(prepared, names);
}

yvo_error_t show_tables::execute() const
{
    const yvo::alias<> table = make_alias(reserved::identifier::table.name);
    const auto at = prepared.tables.lower_bound(table);
    if (at == prepared.tables.end() || at->first.name != table.name)
        prepared.tables.emplace_hint(at, table, table_info{});
    prepared.names.emplace_back("name");
    append_column_item(prepared, table, "name", 0);
    return yvo_e_ok;
}

yvo_error_t set_show_table::execute() const
{
    append_table_name_item(prepared);
    for (const auto & [table, info] : prepared.tables) {
        std::uint64_t position = 1;
        for (const std::string_view label :
             {"column", "type", "no.", "shard size", "ttl", "symbol table", "has $timestamp"})
            append_column_item(prepared, table, label, position++);
    }
    prepared.names.push_back(reserved::identifier::table.str());
    append_names(prepared, {"column", "type", "no.", "shard size", "ttl", "symbol table", "has $timestamp"});
    return yvo_e_ok;
}

yvo_error_t set_show_users::execute() const
{
    append_table_name_item(prepared);
    const std::vector<chord::node_info> nodes = [&] {
        std::vector<chord::node_info> listed;
        listed.reserve(prepared.token.ring.arcs.size());
        for (const chord::arc & arc : prepared.token.ring.arcs)
            listed.push_back(arc.center);
        return listed;
    }();
    for (const chord::node_info & node : nodes) {
        const yvo::alias<> table = make_alias(to_string(node.reference));
        insert_pseudo_table(prepared.tables, table);
        std::uint64_t position = 1;
        for (const std::string_view column : {user_name_placeholder, uid_placeholder, privileges_placeholder,
                                              super_user_placeholder, disabled_placeholder})
            append_column_item(prepared, table, column, position++);
    }
    prepared.names.push_back(reserved::identifier::node.str());
    append_names(prepared, {user_name_placeholder, uid_placeholder, privileges_placeholder,
                            super_user_placeholder, disabled_placeholder});
    return yvo_e_ok;
}

yvo_error_t set_show_user_properties::execute() const
{
    insert_pseudo_table(prepared.tables, reserved::table::none);
    append_column_item(prepared, reserved::table::none, user_property_key_placeholder, 0);
    append_column_item(prepared, reserved::table::none, user_property_value_placeholder, 1);
    append_names(prepared, {user_property_key_placeholder, user_property_value_placeholder});
    return yvo_e_ok;
}

yvo_error_t set_show_grants_entries::execute() const
{
    append_table_name_item(prepared);
    for (const auto & [table, info] : prepared.tables) {
        std::uint64_t position = 1;
        for (const std::string_view column :
             {uid_placeholder, privileges_placeholder, inherited_privileges_placeholder})
            append_column_item(prepared, table, column, position++);
    }
    prepared.names.push_back(reserved::identifier::table.str());
    append_names(prepared, {uid_placeholder, privileges_placeholder, inherited_privileges_placeholder});
    return yvo_e_ok;
}

yvo_error_t set_get_tags_entries::execute() const
{
    std::uint64_t position = 0;
    for (const auto & [table, info] : prepared.tables) {
        client_function & item = prepared.client_functions.emplace_back(expression{identifier{table.name}},
                                                                        std::string{}, table.name);
        item.column_index = position++;
        prepared.names.push_back(table.name);
    }
    return yvo_e_ok;
}

yvo_error_t show_disk_usage::execute() const
{
    if (statement.tables.empty()) return yvo_e_invalid_argument;
    add_tables(prepared, {"disk_usage"});
    return yvo_e_ok;
}

yvo_error_t add_repair_columns::execute() const
{
    add_tables(prepared, {"count", "error count"});
    return yvo_e_ok;
}

yvo_error_t add_analyze_columns::execute() const
{
    add_tables(prepared, {"shard offset", "error count"});
    return yvo_e_ok;
}

yvo_error_t add_trim_columns::execute() const
{
    add_tables(prepared, {"count", "bytes"});
    return yvo_e_ok;
}

} // namespace yvo::query
