#include "query/select/read_definitions_check.hpp"

#include "client/readers/read_definition_check.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/prepare/list_columns.hpp"

#include <vector>

namespace yvo::query {

namespace {

std::vector<client::read_column> read_columns_of_table(const ast::table_info & table)
{
    std::vector<client::read_column> columns;
    columns.reserve(table.columns.size());
    for (const auto & [name, column] : table.columns)
        columns.push_back({name, column.index, column.type,
                           column.symtable ? std::string_view{*column.symtable} : std::string_view{}});
    return columns;
}

} // namespace

yvo_error_t check_read_definitions(client::node_client_base & client, prerequest & prepared,
                                   intermediate_results & results)
{
    table_map now;
    for (const auto & [key, table] : prepared.tables)
        if (key.name != reserved::table::as_tables.name && !table.table_columns.columns.empty())
            now.emplace(key, table_info{table.origin, table.alias});
    if (now.empty()) return yvo_e_ok;
    if (const yvo_error_t code =
            list_columns{client, prepared, now, missing_tables::left_out, false}.execute();
        client::is_failure(code))
        return code;
    for (const auto & [key, table] : now) {
        // Removed since: nothing to compare.
        if (table.table_columns.columns.empty()) continue;
        // The statement reads every column by the number its definition
        // gave: each is judged, by name, against the definition now.
        const auto read = read_columns_of_table(prepared.tables.at(key).table_columns);
        if (const auto change =
                client::changed_read_column(read, read, read_columns_of_table(table.table_columns))) {
            results.errors.append_error(client::definition_changed_message(key.name, *change));
            return yvo_e_conflict;
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query
