#include "client/push/ts_batch_push.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/messages_sender.hpp"
#include "client/push/push_checks.hpp"
#include "client/push/push_schemas.hpp"
#include "client/push/resolve_symbols.hpp"
#include "client/push/sorted_batch_tables.hpp"
#include "client/push/table_creation.hpp"
#include "client/push/writes_refused.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/ttl_move.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::client {

namespace {

// Rows without timestamps go only into tables without a `$timestamp` column.
yvo_error_t verify_missing_timestamps(std::span<const yvo_exp_batch_push_table_t> tables,
                                      std::span<const std::optional<push_table_info>> infos)
{
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & data = tables[j].data;
        if (data.row_count == 0 || data.timestamps != nullptr) continue;
        // A table the push creates has a `$timestamp` column, but it is not
        // there yet: the rows are refused as for any missing table.
        if (!infos[j]) return yvo_e_alias_not_found;
        if (kernel::has_timestamp_index(infos[j]->flags))
            throw api_exception(yvo_e_invalid_argument, log::level::error,
                                "Null pointer at tables[{}].data.timestamps (expected {} rows)", j,
                                data.row_count);
    }
    return yvo_e_ok;
}

// The index of a deduplication column: in the table the push checked, or,
// for a table the push creates, in the caller's schema that defines it.
std::optional<kernel::ts_column_index> column_index_of(std::string_view name,
                                                       const std::optional<push_table_info> & info,
                                                       const yvo_exp_batch_push_table_schema_t & schema)
{
    if (info) {
        const auto found = info->columns.find(name);
        if (found == info->columns.end()) return std::nullopt;
        return static_cast<kernel::ts_column_index>(found->second.index);
    }
    for (std::size_t c = 0; c < schema.column_count; ++c)
        if (schema.columns[c].name != nullptr && name == schema.columns[c].name)
            return static_cast<kernel::ts_column_index>(schema.columns[c].index);
    return std::nullopt;
}

// The indexes of each table's deduplication columns; -1 for `$timestamp`.
std::vector<std::vector<kernel::ts_column_index>>
deduplication_columns(std::span<const yvo_exp_batch_push_table_t> tables,
                      std::span<const std::optional<push_table_info>> infos,
                      const yvo_exp_batch_push_table_schema_t * schemas)
{
    std::vector<std::vector<kernel::ts_column_index>> columns(tables.size());
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & table = tables[j];
        if (table.deduplication_mode == yvo_exp_batch_deduplication_mode_disabled ||
            table.where_duplicate == nullptr)
            continue;
        boost::unordered_flat_set<std::string_view> seen;
        for (std::size_t k = 0; k < table.where_duplicate_count; ++k) {
            const char * name = table.where_duplicate[k];
            if (name == nullptr)
                throw api_exception(yvo_e_invalid_argument, log::level::error,
                                    "Null pointer at tables[{}] ('{}').where_duplicate[{}]", j, table.name,
                                    k);
            if (!seen.insert(std::string_view{name}).second)
                throw api_exception(
                    yvo_e_invalid_argument, log::level::error,
                    "Duplicated column name at tables[{}] ('{}').where_duplicate[{}] (got '{}' twice)", j,
                    table.name, k, name);
            if (std::string_view{name} == "$timestamp") {
                columns[j].push_back(static_cast<kernel::ts_column_index>(-1));
                continue;
            }
            const auto index = column_index_of(name, infos[j], schemas[j]);
            if (!index)
                throw api_exception(
                    yvo_e_invalid_argument, log::level::error,
                    "Unknown column name at tables[{}] ('{}').where_duplicate[{}] (name='{}')", j, table.name,
                    k, name);
            columns[j].push_back(*index);
        }
    }
    return columns;
}

// A push that meets the rows already stored (a truncation, deduplication)
// must meet every one: a move of a table's rows to the buckets its time to
// live names that is unfinished is finished first, or the push refused.
void finish_moves_met(node_client_base & handle, const yvo_exp_batch_options_t & options,
                      std::span<const yvo_exp_batch_push_table_t> tables,
                      std::span<const std::optional<push_table_info>> infos)
{
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & table = tables[j];
        const bool truncates = options.mode == yvo_exp_batch_push_truncate && table.truncate_range_count != 0;
        const bool deduplicates = table.deduplication_mode != yvo_exp_batch_deduplication_mode_disabled;
        if (infos[j] && (truncates || deduplicates))
            finish_unfinished_move(handle, make_alias(table.name), move_check::with_cached_table);
    }
}

// The names of the pushed tables, each once.
std::vector<std::string> table_names(std::span<const yvo_exp_batch_push_table_t> tables)
{
    std::vector<std::string> names;
    for (const auto & table : tables)
        if (table.name != nullptr && std::ranges::find(names, table.name) == names.end())
            names.emplace_back(table.name);
    return names;
}

struct handed_schemas
{
    retrieved_schemas arrays;
};

// One push of the tables, by the definitions the handle keeps of them
// (read from the cluster when it keeps none, or one the rows do not fit).
yvo_error_t push_once(node_client_base & handle, const yvo_exp_batch_options_t & options,
                      std::span<const yvo_exp_batch_push_table_t> caller_tables,
                      const yvo_exp_batch_push_table_schema_t ** table_schemas)
{
    verify_options(options);
    if (caller_tables.empty()) return yvo_e_ok;
    const auto readings = verify_tables(caller_tables);
    verify_mode(options, caller_tables);

    std::vector<char> in_order(readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i)
        in_order[i] = readings[i].in_order ? 1 : 0;
    const auto sorted = sort_tables(caller_tables, in_order);
    const auto tables = sorted ? sorted->tables() : caller_tables;

    const bool stamped =
        options.mode == yvo_exp_batch_push_transactional || options.mode == yvo_exp_batch_push_truncate;
    transaction_token token;
    if (const yvo_error_t error =
            handle.initialize_token(token, yvo::id{}, ring_mapping::cached,
                                    stamped ? uuid_generation::generate : uuid_generation::none);
        is_failure(error))
        return error;

    std::variant<schemas_result_t, yvo_error_t> verified = yvo_e_internal_local;
    std::vector<std::vector<kernel::ts_column_index>> duplicates;
    try {
        verified = get_and_verify_schemas(handle, token, tables, table_schemas);
        if (const auto * checked = std::get_if<schemas_result_t>(&verified)) {
            if (const auto error = verify_missing_timestamps(tables, checked->tables); is_failure(error))
                return error;
            duplicates = deduplication_columns(tables, checked->tables, checked->schemas);
        }
    } catch (const api_exception &) {
        // Refused for what it holds: a user who may not write the tables is
        // told that first, as the push would be once sent.
        if (writes_refused(handle, table_names(tables))) return yvo_e_access_denied;
        throw;
    }
    if (const auto * error = std::get_if<yvo_error_t>(&verified)) return *error;
    auto & schemas = std::get<schemas_result_t>(verified);

    auto resolved = resolve_symbols(handle, tables, schemas.schemas);
    if (const auto * failed = std::get_if<yvo_error_t>(&resolved)) return *failed;
    const auto & codes = std::get<symbol_codes>(resolved);

    yvo_error_t error = get_ttl(schemas.tables, schemas.schemas);
    if (is_failure(error)) return error;
    if (error = create_missing_tables(handle, tables, schemas.schemas, schemas.tables); is_failure(error))
        return error;
    finish_moves_met(handle, options, tables, schemas.tables);

    error = send_messages(handle, token, options, tables, schemas.schemas, schemas.tables, codes, duplicates,
                          readings);
    if (is_failure(error)) return error;

    if (table_schemas != nullptr && *table_schemas == nullptr && schemas.retrieved) {
        auto handed = std::make_unique<handed_schemas>(std::move(*schemas.retrieved));
        const auto * array = handed->arrays.schemas();
        handle.objects().track(array, any_unique_ptr{std::move(handed)}, "yvo_exp_batch_push table_schemas");
        *table_schemas = array;
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t ts_batch_table_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                std::span<const yvo_exp_batch_push_table_t> caller_tables,
                                const yvo_exp_batch_push_table_schema_t ** table_schemas)
{
    // A node refuses a column by the number the push gives it: a DROP COLUMN
    // elsewhere numbers the columns after the dropped one anew, which the
    // definition the handle kept from before cannot know, and such a push
    // failed whatever it held. A push in a transaction that a node refused
    // is rolled back, nothing of it stored: it is sent again by the
    // definitions the tables hold now, as long as a pushed column's number
    // moved meanwhile, a few times at most (drops one after the other).
    constexpr int most_sendings = 4;
    auto kept = kept_definitions_of(handle, caller_tables);
    yvo_error_t pushed = push_once(handle, options, caller_tables, table_schemas);
    for (int sent = 1;
         sent < most_sendings && pushed == yvo_e_column_not_found && pushes_in_transaction(options); ++sent) {
        if (!pushed_columns_numbered_anew(handle, caller_tables, kept)) break;
        kept = kept_definitions_of(handle, caller_tables);
        pushed = push_once(handle, options, caller_tables, table_schemas);
    }
    return pushed;
}

} // namespace yvo::client
