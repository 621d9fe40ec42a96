#include "query/prepare/validate_where_duplicate.hpp"

#include "language/parse/reserved.hpp"

#include <algorithm>
#include <string>

namespace yvo::query {

yvo_error_t validate_where_duplicate::execute() const
{
    prepared_.duplicate_mode = clause_.type;
    prepared_.duplicate_columns.clear();
    switch (clause_.type) {
    case duplicate_type::bare:
        return entire_row();
    case duplicate_type::listed:
        return selected_columns();
    default:
        return yvo_e_ok;
    }
}

yvo_error_t validate_where_duplicate::entire_row() const
{
    for (const auto & [key, table] : prepared_.tables) {
        auto & recorded = prepared_.duplicate_columns[key.name];
        recorded.reserve(table.table_columns.columns.size());
        for (const auto & [name, column] : table.table_columns.columns)
            recorded.emplace(column.index, name);
    }
    return yvo_e_ok;
}

yvo_error_t validate_where_duplicate::selected_columns() const
{
    const std::string & timestamp = reserved::identifier::timestamp.name;
    const auto & listed = clause_.columns;
    if (std::ranges::find(listed, timestamp) == listed.end()) {
        prepared_.errors.append_error("WHERE DUPLICATE doesn't include '{}' special column.", timestamp);
        return yvo_e_invalid_query;
    }
    for (auto column = listed.begin(); column != listed.end(); ++column) {
        if (std::find(listed.begin(), column, *column) != column) {
            prepared_.errors.append_error("WHERE DUPLICATE column '{}' appears multiple times.", *column);
            return yvo_e_invalid_query;
        }
        for (const auto & [key, table] : prepared_.tables) {
            auto & recorded = prepared_.duplicate_columns[key.name];
            if (*column == timestamp) continue;
            const auto found = table.table_columns.columns.find(*column);
            if (found == table.table_columns.columns.end()) {
                prepared_.errors.append_error("WHERE DUPLICATE column '{}' is not present in table '{}'.",
                                              *column, table.alias.name);
                return yvo_e_column_not_found;
            }
            recorded.emplace(found->second.index, *column);
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query
