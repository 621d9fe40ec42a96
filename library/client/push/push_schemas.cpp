#include "client/push/push_schemas.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/tables/tables_info.hpp"
#include "client/tables/ts_create.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/symbol_table_names.hpp"

#include <fmt/format.h>

#include <cstring>
#include <string>

namespace yvo::client {

namespace {

std::string_view type_name(std::int32_t type) noexcept
{
    if (type < 0 || type > yvo_ts_column_symbol) return "unknown";
    return kernel::column_type_name(static_cast<kernel::column_type>(type));
}

std::string_view type_name(kernel::column_type type) noexcept
{
    return kernel::column_type_name(type);
}

std::int32_t pushed_type(const yvo_exp_batch_push_column_t & column) noexcept
{
    return static_cast<std::int32_t>(column.data_type);
}

// Steps that need only the caller's records: sizes, the column list and the
// types of the pushed columns against their column schemas.
void verify_caller_schema(const yvo_exp_batch_push_table_t & table,
                          const yvo_exp_batch_push_table_schema_t & schema, std::size_t i)
{
    const auto & data = table.data;
    if (schema.shard_size == 0)
        refuse_argument("Invalid shard size in table_schemas[{}]: shard_size must be greater than zero", i);
    // Beyond the range no table is created, and none exists.
    if (schema.shard_size > static_cast<std::size_t>(whole_time_shard.count()) ||
        !valid_shard_size(std::chrono::milliseconds{static_cast<std::int64_t>(schema.shard_size)}))
        refuse_argument("Invalid shard size in table_schemas[{}]: shard_size must be within range [1, {}] "
                        "milliseconds",
                        i, max_shard_size_ms);
    if (schema.columns == nullptr)
        refuse_argument("Invalid schema in table_schemas[{}]: columns pointer is null", i);
    // Every pushed column needs its column schema, whatever the creation mode.
    if (schema.column_count < data.column_count)
        refuse_argument(
            "Invalid schema at table_schemas[{}]: expected at least {} columns, but only {} provided", i,
            data.column_count, schema.column_count);
    for (std::size_t j = 0; j < data.column_count; ++j) {
        const auto & column = schema.columns[j];
        const auto wanted = static_cast<std::int32_t>(column.column_type);
        const auto pushed = pushed_type(data.columns[j]);
        if (wanted == yvo_ts_column_symbol) {
            if (column.symtable == nullptr)
                refuse_argument(
                    "Missing symbol table in table_schemas[{}].columns[{}]: symtable is required for symbol "
                    "columns",
                    i, j);
            if (pushed != yvo_ts_column_string && pushed != yvo_ts_column_symbol)
                refuse_argument(
                    "Column type mismatch in table_schemas[{}].columns[{}]: expected {}, but got {}", i, j,
                    "symbol", type_name(pushed));
            continue;
        }
        if (wanted != pushed)
            refuse_argument("Column type mismatch in table_schemas[{}].columns[{}]: expected {}, but got {}",
                            i, j, type_name(wanted), type_name(pushed));
        // Symbol resolution reads the values of a column with a symbol table
        // as strings: any other column must not name one.
        if (column.symtable != nullptr && column.symtable[0] != '\0' && pushed != yvo_ts_column_string)
            refuse_argument("Column type mismatch in table_schemas[{}].columns[{}]: expected {}, but got {}",
                            i, j, "string", type_name(pushed));
    }
}

// The caller's shard size and time to live against the table's: rows cut by
// another shard size would land in shards the table never reads.
void verify_shard_and_ttl(const yvo_exp_batch_push_table_schema_t & schema, const push_table_info & info,
                          std::size_t i)
{
    if (schema.shard_size != info.shard_size)
        refuse_argument("Shard size mismatch in table_schemas[{}]: expected {}, but got {}", i,
                        info.shard_size, schema.shard_size);
    if (schema.ttl != ttl_marker &&
        static_cast<std::int64_t>(schema.ttl) / 1000 != static_cast<std::int64_t>(info.ttl))
        refuse_argument("TTL mismatch in table_schemas[{}]: expected {}, but got {}", i, info.ttl * 1000,
                        schema.ttl);
}

// A symbol column's symbol table against the one a column schema names (an
// absent name and a null one both count as empty).
void verify_symbol_table(const kernel::column_info & existing,
                         const yvo_exp_batch_push_column_schema_t & column, std::string_view name,
                         std::size_t i, std::size_t j)
{
    if (existing.type != kernel::column_type::symbol) return;
    const std::string_view expected = existing.symtable ? std::string_view{*existing.symtable} : "";
    const std::string_view given = column.symtable != nullptr ? column.symtable : "";
    if (expected != given)
        refuse_argument(
            "Symbol table mismatch in table_schemas[{}].columns[{}] ('{}'): expected '{}', but got '{}'", i,
            j, name, expected, given);
}

// A table that will not be created: the pushed columns must be the table's
// own, at the indexes and with the symbol tables the caller's schema gives,
// in shards of the table's size.
void verify_pushed_indexes(const yvo_exp_batch_push_table_t & table,
                           const yvo_exp_batch_push_table_schema_t & schema, const push_table_info & info,
                           std::size_t i)
{
    verify_shard_and_ttl(schema, info, i);
    verify_retrieved_schema(table.name, table.data, info, i);
    for (std::size_t j = 0; j < table.data.column_count; ++j) {
        const std::string_view name{table.data.columns[j].name};
        const auto & existing = info.columns.find(name)->second;
        if (existing.index != schema.columns[j].index)
            refuse_argument(
                "Column index mismatch in table_schemas[{}].columns[{}] ('{}'): expected {}, but got {}", i,
                j, name, existing.index, schema.columns[j].index);
        verify_symbol_table(existing, schema.columns[j], name, i, j);
    }
}

std::pair<std::optional<push_table_info>, yvo_error_t> read_table(node_client_base & handle,
                                                                  const char * name, read_from_cache cache)
{
    const auto [schema, error] = handle.ts_get_table_info(make_alias(name), cache);
    if (is_failure(error)) return {std::nullopt, error};
    return {make_table_info(schema.root()), error};
}

// The table's information, checked by `verify`. A cached copy may be older
// than the table: one that fails the check is fetched again from the cluster
// (which also refreshes the cache) and checked once more, and only that
// second failure is the caller's fault.
template <typename Verify>
std::pair<std::optional<push_table_info>, yvo_error_t> read_checked(node_client_base & handle,
                                                                    const char * name, Verify && verify)
{
    auto cached = read_table(handle, name, read_from_cache::yes);
    if (!cached.first) return cached;
    try {
        verify(*cached.first);
        return cached;
    } catch (const api_exception &) {
        // Checked again below against what the cluster holds now.
    }
    auto fresh = read_table(handle, name, read_from_cache::no);
    if (fresh.first) verify(*fresh.first);
    return fresh;
}

[[noreturn]] void refuse_mismatch(std::size_t table_index, std::string_view table_name, std::size_t i,
                                  std::string_view name, kernel::column_type existing, std::string_view got)
{
    refuse_argument("Column type mismatch in tables[{}] ('{}').columns[{}] ('{}'): expected {}, but got {}",
                    table_index, table_name, i, name, type_name(existing), got);
}

// Whether the push sends anything for the table, and so needs its table.
bool sends_anything(const yvo_exp_batch_push_table_t & table) noexcept
{
    return table.creation != yvo_exp_batch_dont_create || table.data.column_count != 0 ||
           table.data.row_count != 0 || table.truncate_range_count != 0;
}

} // namespace

void verify_retrieved_schema(std::string_view table_name, const yvo_exp_batch_push_table_data_t & data,
                             const push_table_info & info, std::size_t table_index,
                             std::span<const std::string> foreign_kinds)
{
    for (std::size_t i = 0; i < data.column_count; ++i) {
        const auto & column = data.columns[i];
        const std::string_view name{column.name};
        const auto found = info.columns.find(name);
        // A pushed column the table lacks would reach nowhere: the push fails.
        if (found == info.columns.end())
            throw api_exception(
                yvo_e_column_not_found, log::level::error,
                "Unknown column in tables[{}] ('{}').columns[{}]: column '{}' not found in schema",
                table_index, table_name, i, name);
        const auto existing = found->second.type;
        // A kind that no column takes never fits, and is named as the caller gave it.
        if (i < foreign_kinds.size() && !foreign_kinds[i].empty())
            refuse_mismatch(table_index, table_name, i, name, existing, foreign_kinds[i]);
        const auto pushed = pushed_type(column);
        const bool fits = pushed == yvo_ts_column_uninitialized ||
                          (pushed & 0xFF) == static_cast<std::int32_t>(existing) ||
                          (pushed == yvo_ts_column_string && existing == kernel::column_type::symbol);
        if (!fits) refuse_mismatch(table_index, table_name, i, name, existing, type_name(pushed));
    }
}

void verify_against_table(const yvo_exp_batch_push_table_t & table,
                          const yvo_exp_batch_push_table_schema_t & schema, const push_table_info & info,
                          std::size_t i)
{
    verify_shard_and_ttl(schema, info, i);
    for (std::size_t j = 0; j < schema.column_count; ++j) {
        const auto & column = schema.columns[j];
        const std::string_view name{column.name};
        const auto found = info.columns.find(name);
        if (found == info.columns.end())
            refuse_argument(
                "Unknown column in table_schemas[{}].columns[{}]: column '{}' not found in existing schema",
                i, j, name);
        const auto & existing = found->second;
        if (static_cast<std::uint8_t>(existing.type) != static_cast<std::uint8_t>(column.column_type))
            refuse_argument(
                "Column type mismatch in table_schemas[{}].columns[{}] ('{}'): expected {}, but got {}", i, j,
                name, type_name(existing.type), type_name(static_cast<std::int32_t>(column.column_type)));
        if (existing.index != column.index)
            refuse_argument(
                "Column index mismatch in table_schemas[{}].columns[{}] ('{}'): expected {}, but got {}", i,
                j, name, existing.index, column.index);
        verify_symbol_table(existing, column, name, i, j);
    }
    verify_retrieved_schema(table.name, table.data, info, i);
}

void retrieved_schemas::reserve(std::span<const yvo_exp_batch_push_table_t> tables,
                                std::span<const push_table_info> infos)
{
    std::size_t columns = 0;
    std::size_t bytes = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto & data = tables[t].data;
        columns += data.column_count;
        for (std::size_t c = 0; c < data.column_count; ++c) {
            const auto & info = infos[t].columns.at(data.columns[c].name);
            if (info.symtable) bytes += info.symtable->size() + 1;
        }
    }
    schemas_.assign(tables.size(), yvo_exp_batch_push_table_schema_t{});
    columns_.assign(columns, yvo_exp_batch_push_column_schema_t{});
    symtables_.assign(bytes, '\0');
}

void retrieved_schemas::fill(std::span<const yvo_exp_batch_push_table_t> tables,
                             std::span<const push_table_info> infos)
{
    std::size_t next_column = 0;
    std::size_t next_byte = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto & data = tables[t].data;
        const auto & info = infos[t];
        schemas_[t] = {static_cast<std::size_t>(info.shard_size), static_cast<std::size_t>(info.ttl) * 1000,
                       columns_.data() + next_column, data.column_count};
        for (std::size_t c = 0; c < data.column_count; ++c) {
            const auto & column = info.columns.at(data.columns[c].name);
            auto & record = columns_[next_column++];
            record.column_type = static_cast<yvo_ts_column_type_t>(column.type);
            record.index = column.index;
            if (!column.symtable) continue;
            char * text = symtables_.data() + next_byte;
            std::memcpy(text, column.symtable->data(), column.symtable->size());
            next_byte += column.symtable->size() + 1;
            record.symtable = text;
        }
    }
}

std::variant<std::vector<push_table_info>, yvo_error_t>
fetch_tables_info(node_client_base & handle, transaction_token & token,
                  std::span<const yvo_exp_batch_push_table_t> tables)
{
    std::vector<yvo::alias<>> aliases;
    aliases.reserve(tables.size());
    for (const auto & table : tables)
        aliases.push_back(make_alias(table.name));
    auto fetched = ts_get_tables_info(handle, token, aliases);
    if (!fetched) return fetched.error();
    return std::vector<push_table_info>(fetched->begin(), fetched->end());
}

std::variant<schemas_result_t, yvo_error_t>
get_and_verify_schemas(node_client_base & handle, transaction_token & token,
                       std::span<const yvo_exp_batch_push_table_t> tables,
                       const yvo_exp_batch_push_table_schema_t ** table_schemas)
{
    schemas_result_t result;
    if (table_schemas != nullptr && *table_schemas != nullptr) {
        const auto * given = *table_schemas;
        // The library works on its own copy: the caller's records are read only.
        result.caller_copy.assign(given, given + tables.size());
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const auto & table = tables[i];
            const auto & schema = given[i];
            verify_caller_schema(table, schema, i);
            const bool creates = table.creation != yvo_exp_batch_dont_create;
            if (creates) {
                for (std::size_t j = 0; j < schema.column_count; ++j) {
                    if (schema.columns[j].index >= schema.column_count)
                        refuse_argument(
                            "Invalid column index in table_schemas[{}].columns[{}]: column index is out of "
                            "bounds ({} out of {})",
                            i, j, schema.columns[j].index, schema.column_count);
                    if (schema.columns[j].name == nullptr)
                        refuse_argument(
                            "Invalid column name in table_schemas[{}].columns[{}]: name pointer is null", i,
                            j);
                    // Checked before any symbol is written into the table.
                    const char * symtable = schema.columns[j].symtable;
                    if (schema.columns[j].column_type == yvo_ts_column_symbol && symtable != nullptr &&
                        !symbol_table_names::valid_new_table_name(symtable))
                        refuse_argument(
                            "Invalid symbol table name in table_schemas[{}].columns[{}]: '{}' holds a full "
                            "stop",
                            i, j, symtable);
                }
            }
            auto & checked = result.tables.emplace_back();
            if (!sends_anything(table)) continue;
            auto [info, error] = read_checked(handle, table.name, [&](const push_table_info & read) {
                if (creates)
                    verify_against_table(table, schema, read, i);
                else
                    verify_pushed_indexes(table, schema, read, i);
            });
            if (!info) {
                // A missing table is created by the push when asked to; the
                // push into a missing table fails when it is not.
                if (creates && error == yvo_e_alias_not_found) continue;
                return error;
            }
            checked = std::move(info);
        }
        result.schemas = result.caller_copy.data();
        return result;
    }

    auto fetched = fetch_tables_info(handle, token, tables);
    if (const auto * error = std::get_if<yvo_error_t>(&fetched)) return *error;
    const auto & infos = std::get<std::vector<push_table_info>>(fetched);
    for (std::size_t i = 0; i < tables.size(); ++i)
        verify_retrieved_schema(tables[i].name, tables[i].data, infos[i], i);
    result.retrieved.emplace();
    result.retrieved->reserve(tables, infos);
    result.retrieved->fill(tables, infos);
    result.schemas = result.retrieved->schemas();
    result.tables.assign(infos.begin(), infos.end());
    return result;
}

yvo_error_t get_ttl(std::span<const std::optional<push_table_info>> tables,
                    yvo_exp_batch_push_table_schema_t * schemas)
{
    for (std::size_t i = 0; i < tables.size(); ++i) {
        auto & schema = schemas[i];
        if (schema.ttl != ttl_marker) continue;
        // The table's own time to live of a table that does not exist yet.
        if (!tables[i]) return yvo_e_alias_not_found;
        schema.ttl = static_cast<std::size_t>(tables[i]->ttl) * 1000;
    }
    return yvo_e_ok;
}

void explain_missing_table(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables)
{
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto & table = tables[i];
        if (read_table(handle, table.name, read_from_cache::no).second != yvo_e_alias_not_found) continue;
        if (table.creation == yvo_exp_batch_dont_create)
            throw api_exception(yvo_e_alias_not_found, log::level::error,
                                "Table not found in tables[{}] ('{}')", i, table.name);
        throw api_exception(
            yvo_e_alias_not_found, log::level::error,
            "Table not found in tables[{}] ('{}'): creating a table by push needs its schema in "
            "table_schemas",
            i, table.name);
    }
}

void explain_missing_column(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables,
                            bool in_transaction)
{
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto & table = tables[i];
        const auto [info, error] = read_table(handle, table.name, read_from_cache::no);
        if (!info) continue;
        try {
            verify_retrieved_schema(table.name, table.data, *info, i, {});
        } catch (const api_exception & refused) {
            throw api_exception(refused.code(), refused.level(),
                                "{} (the table changed while the push was sent)", refused.what());
        }
    }
    // Every pushed column is there: their numbers moved.
    std::string names;
    for (const auto & table : tables)
        names += fmt::format("{}'{}'", names.empty() ? "" : ", ", table.name);
    throw api_exception(
        yvo_e_column_not_found, log::level::error,
        "The columns of {} {} were numbered anew while the push was sent (a column was "
        "dropped): a node refused the push's columns by their numbers before. {}The next push "
        "reads the definition anew.",
        tables.size() == 1 ? "table" : "tables", names,
        in_transaction ? "Nothing of the push is stored. "
                       : "Rows of the push that other nodes took stay stored. ");
}

kept_definitions kept_definitions_of(node_client_base & handle,
                                     std::span<const yvo_exp_batch_push_table_t> tables)
{
    kept_definitions kept;
    kept.reserve(tables.size());
    for (const auto & table : tables)
        kept.push_back(handle.table_cache().get_table(make_alias(table.name).id, true));
    return kept;
}

bool pushed_columns_numbered_anew(node_client_base & handle,
                                  std::span<const yvo_exp_batch_push_table_t> tables,
                                  const kept_definitions & kept)
{
    bool moved = false;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto & table = tables[i];
        const auto [now, error] = read_table(handle, table.name, read_from_cache::no);
        if (!now) continue;
        if (i >= kept.size() || !kept[i]) {
            moved = true;
            continue;
        }
        for (std::size_t c = 0; c < table.data.column_count; ++c) {
            const std::string_view name{table.data.columns[c].name};
            const auto before = kept[i]->columns.find(name);
            const auto after = now->columns.find(name);
            if (before == kept[i]->columns.end() || after == now->columns.end() ||
                before->second.index != after->second.index)
                moved = true;
        }
    }
    return moved;
}

} // namespace yvo::client
