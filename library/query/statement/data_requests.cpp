#include "query/statement/data_requests.hpp"

#include "language/parse/reserved.hpp"

namespace yvo::query {

yvo_error_t insert_request::initialize(const ast::parsed_insert_table & statement,
                                       const prerequest & prepared, error_trace & trace)
{
    if (statement.rows.empty()) return yvo_e_invalid_argument;
    rows = &statement.rows;
    column_types.clear();
    columns.clear();
    column_types.reserve(statement.columns.size());
    columns.reserve(statement.columns.size());

    const auto table = prepared.tables.find(yvo::alias<>{{}, statement.table_name});
    if (table == prepared.tables.end()) return yvo_e_alias_not_found;
    const ast::table_info & schema = table->second.table_columns;
    timestamped = kernel::has_timestamp_index(schema.flags);

    for (std::uint64_t i = 0; i < statement.columns.size(); ++i) {
        const std::string & name = statement.columns[i];
        if (name == reserved::identifier::timestamp.name) {
            if (!timestamped) {
                trace.append_error("Could not find column '{}'.", reserved::identifier::timestamp.name);
                return yvo_e_column_not_found;
            }
            timestamp_position = i;
        } else if (name == reserved::identifier::table.name) {
            table_position = i;
        } else {
            const auto column = schema.columns.find(name);
            if (column == schema.columns.end()) {
                trace.append_error("Could not find column '{}'.", name);
                return yvo_e_column_not_found;
            }
            column_types.push_back(column->second.type);
            columns.push_back({statement.table_name.c_str(), name.c_str(), statement.rows.size()});
        }
    }
    return yvo_e_ok;
}

yvo_error_t put_request::initialize(const ast::parsed_put & statement, const prerequest &, error_trace &)
{
    alias = statement.alias;
    entry_type = statement.type;
    value = statement.content;
    return yvo_e_ok;
}

yvo_error_t import_request::initialize(const ast::parsed_import_table & statement, prerequest & prepared,
                                       error_trace &)
{
    transaction = &prepared.token;
    table = statement.table_name.c_str();
    deduplication_mode = statement.deduplication_mode;
    push_mode = statement.push_mode;
    files = &statement.uris;
    format = &statement.format;
    max_errors = statement.max_errors.value_or(0);
    reader = prepared.import_file.get();
    return yvo_e_ok;
}

} // namespace yvo::query
