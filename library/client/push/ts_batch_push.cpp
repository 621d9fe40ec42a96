#include "client/push/ts_batch_push.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/messages_sender.hpp"
#include "client/push/push_checks.hpp"
#include "client/push/push_schemas.hpp"
#include "client/push/resolve_symbols.hpp"
#include "client/push/sorted_batch_tables.hpp"
#include "client/push/table_creation.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace yvo::client {

namespace {

// Rows without timestamps go only into tables without a `$timestamp` column.
void verify_missing_timestamps(node_client_base & handle, std::span<const yvo_exp_batch_push_table_t> tables,
                               yvo_error_t & error)
{
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & data = tables[j].data;
        if (data.row_count == 0 || data.timestamps != nullptr) continue;
        const auto [root, read] = handle.ts_get_table_info(make_alias(tables[j].name), read_from_cache::yes);
        if (is_failure(read)) {
            error = read;
            return;
        }
        if ((root->table_flags & (kernel::ts_table_flag_plain | kernel::ts_table_flag_aggregated)) != 0)
            throw api_exception(yvo_e_invalid_argument, log::level::error,
                                "Null pointer at tables[{}].data.timestamps (expected {} rows)", j, data.row_count);
    }
}

// The indexes of each table's deduplication columns; -1 for `$timestamp`.
std::variant<std::vector<std::vector<kernel::ts_column_index>>, yvo_error_t>
deduplication_columns(node_client_base & handle, transaction_token & token,
                      std::span<const yvo_exp_batch_push_table_t> tables)
{
    std::vector<std::vector<kernel::ts_column_index>> columns(tables.size());
    const bool any = std::any_of(tables.begin(), tables.end(), [](const auto & table) {
        return table.deduplication_mode != yvo_exp_batch_deduplication_mode_disabled;
    });
    if (!any) return columns;
    auto fetched = fetch_tables_info(handle, token, tables);
    if (const auto * error = std::get_if<yvo_error_t>(&fetched)) return *error;
    const auto & infos = std::get<std::vector<push_table_info>>(fetched);
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & table = tables[j];
        if (table.deduplication_mode == yvo_exp_batch_deduplication_mode_disabled || table.where_duplicate == nullptr)
            continue;
        boost::unordered_flat_set<std::string_view> seen;
        for (std::size_t k = 0; k < table.where_duplicate_count; ++k) {
            const char * name = table.where_duplicate[k];
            if (name == nullptr)
                throw api_exception(yvo_e_invalid_argument, log::level::error,
                                    "Null pointer at tables[{}] ('{}').where_duplicate[{}]", j, table.name, k);
            if (!seen.insert(std::string_view{name}).second)
                throw api_exception(yvo_e_invalid_argument, log::level::error,
                                    "Duplicated column name at tables[{}] ('{}').where_duplicate[{}] (got '{}' twice)",
                                    j, table.name, k, name);
            if (std::string_view{name} == "$timestamp") {
                columns[j].push_back(static_cast<kernel::ts_column_index>(-1));
                continue;
            }
            const auto found = infos[j].columns.find(std::string_view{name});
            if (found == infos[j].columns.end())
                throw api_exception(yvo_e_invalid_argument, log::level::error,
                                    "Unknown column name at tables[{}] ('{}').where_duplicate[{}] (name='{}')", j,
                                    table.name, k, name);
            columns[j].push_back(found->second.index);
        }
    }
    return columns;
}

struct handed_schemas
{
    retrieved_schemas arrays;
};

} // namespace

yvo_error_t ts_batch_table_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                std::span<const yvo_exp_batch_push_table_t> caller_tables,
                                const yvo_exp_batch_push_table_schema_t ** table_schemas)
{
    verify_options(options);
    if (caller_tables.empty()) return yvo_e_ok;
    verify_tables(caller_tables);
    verify_mode(options, caller_tables);

    const auto sorted = sort_tables(caller_tables);
    const auto tables = sorted ? sorted->tables() : caller_tables;

    const bool stamped = options.mode == yvo_exp_batch_push_transactional || options.mode == yvo_exp_batch_push_truncate;
    transaction_token token;
    if (const yvo_error_t error = handle.initialize_token(token, yvo::id{}, ring_mapping::cached,
                                                          stamped ? uuid_generation::generate : uuid_generation::none);
        is_failure(error))
        return error;

    auto verified = get_and_verify_schemas(handle, token, tables, table_schemas);
    if (const auto * error = std::get_if<yvo_error_t>(&verified)) return *error;
    auto & schemas = std::get<schemas_result_t>(verified);

    yvo_error_t error = yvo_e_ok;
    verify_missing_timestamps(handle, tables, error);
    if (is_failure(error)) return error;

    auto resolved = resolve_symbols(handle, tables, schemas.schemas);
    if (const auto * failed = std::get_if<yvo_error_t>(&resolved)) return *failed;
    const auto & codes = std::get<symbol_codes>(resolved);

    auto dedup = deduplication_columns(handle, token, tables);
    if (const auto * failed = std::get_if<yvo_error_t>(&dedup)) return *failed;
    const auto & duplicates = std::get<std::vector<std::vector<kernel::ts_column_index>>>(dedup);

    if (error = get_ttl(handle, tables, schemas.schemas, read_from_cache::yes); is_failure(error)) return error;
    if (error = create_missing_tables(handle, tables, schemas.schemas); is_failure(error)) return error;

    error = send_messages(handle, token, options, tables, schemas.schemas, codes, duplicates);
    if (is_failure(error)) return error;

    if (table_schemas != nullptr && *table_schemas == nullptr && schemas.retrieved) {
        auto handed = std::make_unique<handed_schemas>(std::move(*schemas.retrieved));
        const auto * array = handed->arrays.schemas();
        handle.objects().track(array, any_unique_ptr{std::move(handed)}, "yvo_exp_batch_push table_schemas");
        *table_schemas = array;
    }
    return yvo_e_ok;
}

} // namespace yvo::client
