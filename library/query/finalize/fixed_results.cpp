#include "query/finalize/fixed_results.hpp"

#include "language/parse/reserved.hpp"
#include "query/executors/result_table.hpp"

#include <algorithm>
#include <string>
#include <variant>

namespace yvo::query {

bool has_fixed_result(statement_kind kind) noexcept
{
    switch (kind) {
    case statement_kind::show_tables:
    case statement_kind::show_table:
    case statement_kind::show_grants:
    case statement_kind::show_disk_usage:
    case statement_kind::show_users:
    case statement_kind::show_user_properties:
    case statement_kind::get_tags:
    case statement_kind::trim_table:
    case statement_kind::repair_table:
    case statement_kind::analyze:
    case statement_kind::delete_rows:
    case statement_kind::drop_table:
        return true;
    default:
        return false;
    }
}

namespace {

bool is_table_name_item(const identifier & column) noexcept
{
    return column.qualifier.empty() && column.name == reserved::identifier::table.name &&
           column.json_path.empty();
}

// The `$table` item of one table: its name on every row its other columns
// have.
client_function_column table_name_column(const client_function & item, const std::string & table,
                                         const std::vector<client_function_column> & columns)
{
    std::size_t rows = 0;
    for (const client_function_column & other : columns)
        if (other.column) rows = std::max(rows, other.column->size());
    auto column = std::make_shared<timestamped_column>(yvo_query_result_string, aggregation_type::none);
    column->reserve(rows);
    const shared_buffer name = make_string_cell(table);
    for (std::size_t r = 0; r < rows; ++r)
        append_string_row(*column, name);
    return {item, std::move(column)};
}

} // namespace

client_function_columns fixed_result_columns(const intermediate_results & results)
{
    client_function_columns out;
    if (results.client_functions == nullptr) return out;
    const client_function * table_item = nullptr;
    for (const client_function & item : *results.client_functions) {
        const auto * column = std::get_if<identifier>(&item.expression.base());
        if (column == nullptr) continue;
        if (is_table_name_item(*column)) {
            table_item = &item;
            continue;
        }
        const alias<> & table = column->qualifier.empty() ? reserved::table::multitables
                                                          : alias<>{column->qualifier_id, column->qualifier};
        const auto found = results.native_columns.find(make_column_identity(table, column->name));
        out[table.name].push_back({item, found == results.native_columns.end() ? nullptr : found->second});
    }
    for (auto it = out.begin(); it != out.end();) {
        auto & [table, columns] = *it;
        if (std::ranges::none_of(columns,
                                 [](const client_function_column & c) { return c.column != nullptr; })) {
            it = out.erase(it);
            continue;
        }
        if (table_item != nullptr) columns.push_back(table_name_column(*table_item, table, columns));
        ++it;
    }
    return out;
}

} // namespace yvo::query
