#include "query/executors/show_table.hpp"

#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/executors/result_table.hpp"

#include <array>
#include <vector>

namespace yvo::query {

namespace {

std::string_view buffer_text(const boost::asio::const_buffer & bytes) noexcept
{
    return {static_cast<const char *>(bytes.data()), bytes.size()};
}

} // namespace

std::string_view column_type_name(std::uint8_t type) noexcept
{
    constexpr std::array<std::string_view, 6> names{"double",    "blob",   "int64",
                                                    "timestamp", "string", "symbol"};
    return type < names.size() ? names[type] : "unknown";
}

yvo_error_t execute_show_table::execute()
{
    if (request.tables == nullptr) return yvo_e_ok;
    results.native_columns.reserve(results.native_columns.size() + 8 * request.tables->size());
    for (const auto & [table, info] : *request.tables) {
        const auto [schema, code] = client.ts_get_table_info(table, client::read_from_cache::no);
        if (client::is_failure(code)) {
            if (code == yvo_e_alias_not_found)
                results.errors.append_error("Could not find table '{}'.", table.name);
            return code;
        }
        const kernel::ts_root & root = schema.root();
        if (root.columns.empty()) continue;
        std::vector<const kernel::column_mapping *> mappings;
        if (root.aggregated) {
            for (const kernel::aggregated_column & column : root.aggregated->columns)
                mappings.push_back(&column.column);
        } else {
            for (const kernel::column_mapping & column : root.columns)
                mappings.push_back(&column);
        }
        const std::size_t rows = mappings.size();
        auto & columns = results.native_columns;
        timestamped_column & names = get_or_add_column(columns, table, reserved::identifier::table.name,
                                                       yvo_query_result_string, rows);
        timestamped_column & column_names =
            get_or_add_column(columns, table, "column", yvo_query_result_string, rows);
        timestamped_column & types = get_or_add_column(columns, table, "type", yvo_query_result_string, rows);
        timestamped_column & indexes = get_or_add_column(columns, table, "no.", yvo_query_result_int64, rows);
        timestamped_column & shard_sizes =
            get_or_add_column(columns, table, "shard size", yvo_query_result_int64, rows);
        timestamped_column & ttls = get_or_add_column(columns, table, "ttl", yvo_query_result_int64, rows);
        timestamped_column & symbol_tables =
            get_or_add_column(columns, table, "symbol table", yvo_query_result_string, rows);
        // A table made without $timestamp has a shard size too: only this
        // column tells it from one that has.
        timestamped_column & timestamped =
            get_or_add_column(columns, table, "has $timestamp", yvo_query_result_string, rows);
        const std::string_view has_timestamp = kernel::has_timestamp_index(root.table_flags) ? "yes" : "no";
        const shared_buffer table_name = make_string_cell(table.name);
        for (const kernel::column_mapping * mapping : mappings) {
            append_string_row(names, table_name);
            append_string_row(column_names, buffer_text(mapping->name));
            append_string_row(types, column_type_name(static_cast<std::uint8_t>(mapping->type)));
            append_int64_row(indexes, static_cast<std::int64_t>(mapping->index));
            append_int64_row(shard_sizes, root.shard_size.count());
            append_int64_row(ttls, root.ttl.count());
            append_string_row(symbol_tables, buffer_text(mapping->symtable));
            append_string_row(timestamped, has_timestamp);
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query
