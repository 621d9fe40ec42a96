#include "client/push/ts_batch_push.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/definition_change.hpp"
#include "client/push/messages_sender.hpp"
#include "client/push/push_checks.hpp"
#include "client/push/push_schemas.hpp"
#include "client/push/pushes_beside_moves.hpp"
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
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
// live names that is unfinished is finished first, or the push refused. A
// transactional push starts from the generation the handle last found
// settled, if any, and reads the table's moves once, before its commit.
met_generations finish_moves_met(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                 std::span<const yvo_exp_batch_push_table_t> tables,
                                 std::span<const std::optional<push_table_info>> infos, bool transactional)
{
    met_generations met;
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const auto & table = tables[j];
        const bool truncates = options.mode == yvo_exp_batch_push_truncate && table.truncate_range_count != 0;
        const bool deduplicates = table.deduplication_mode != yvo_exp_batch_deduplication_mode_disabled;
        if (!infos[j] || !(truncates || deduplicates)) continue;
        const auto alias = make_alias(table.name);
        auto settled = transactional ? handle.ttl_moves().settled_generation(alias.id) : std::nullopt;
        met.generations.push_back(settled ? std::move(*settled) : finish_unfinished_move(handle, alias));
        met.layouts.push_back(ttl_move_owner::bucket_layout::of(*infos[j]));
        met.tables.push_back(j);
    }
    return met;
}

struct handed_schemas
{
    retrieved_schemas arrays;
};

// The names of the pushed tables, each once.
std::vector<std::string> table_names(std::span<const yvo_exp_batch_push_table_t> tables)
{
    std::vector<std::string> names;
    for (const auto & table : tables)
        if (table.name != nullptr && std::ranges::find(names, table.name) == names.end())
            names.emplace_back(table.name);
    return names;
}

// What one sending of a push gave.
struct push_attempt
{
    yvo_error_t code = yvo_e_ok;
    // Per table, the table as the push used it.
    std::vector<std::optional<push_table_info>> infos;
    // A change of the time to live of a table it meets the stored rows of
    // started meanwhile.
    bool generation_moved = false;
    // Nothing was sent: the push (not transactional) held a copy of a table
    // it meets the stored rows of that was older than the table its moves
    // stood settled with; the handle's copy is the table's now.
    bool stale_copy = false;
};

// Sends the push once. `table_schemas` as the caller gave them (or null);
// the schemas retrieved are handed out through it after a success when it
// asks for them. `refused` receives the shards refused by a push that is
// not transactional.
push_attempt push_once(node_client_base & handle, const yvo_exp_batch_options_t & options,
                       std::span<const yvo_exp_batch_push_table_t> tables,
                       const yvo_exp_batch_push_table_schema_t ** table_schemas,
                       std::span<const table_reading> readings, std::vector<refused_shard> & refused)
{
    push_attempt attempt;
    const bool stamped =
        options.mode == yvo_exp_batch_push_transactional || options.mode == yvo_exp_batch_push_truncate;
    transaction_token token;
    if (const yvo_error_t error =
            handle.initialize_token(token, yvo::id{}, ring_mapping::cached,
                                    stamped ? uuid_generation::generate : uuid_generation::none);
        is_failure(error))
        return {error, {}, false};

    std::variant<schemas_result_t, yvo_error_t> verified = yvo_e_internal_local;
    std::vector<std::vector<kernel::ts_column_index>> duplicates;
    try {
        verified = get_and_verify_schemas(handle, token, tables, table_schemas);
        if (const auto * checked = std::get_if<schemas_result_t>(&verified)) {
            if (const auto error = verify_missing_timestamps(tables, checked->tables); is_failure(error))
                return {error, {}, false};
            duplicates = deduplication_columns(tables, checked->tables, checked->schemas);
        }
    } catch (const api_exception &) {
        // Refused for what it holds: a user who may not write the tables is
        // told that first, as the push would be once sent.
        if (writes_refused(handle, table_names(tables))) return {yvo_e_access_denied, {}, false};
        throw;
    }
    if (const auto * error = std::get_if<yvo_error_t>(&verified)) return {*error, {}, false};
    auto & schemas = std::get<schemas_result_t>(verified);

    yvo_error_t error = get_ttl(schemas.tables, schemas.schemas);
    if (is_failure(error)) return {error, {}, false};
    if (error = create_missing_tables(handle, tables, schemas.schemas, schemas.tables); is_failure(error))
        return {error, {}, false};
    // The strings go to symbol tables the tables the push made now name.
    // The nodes are asked only when the push brings strings its symbol
    // tables lack, which no refused push may add.
    const auto may_not_write = [&] { return writes_refused(handle, table_names(tables), options.mode); };
    auto resolved = resolve_symbols(handle, tables, schemas.schemas, may_not_write);
    if (const auto * failed = std::get_if<yvo_error_t>(&resolved)) return {*failed, {}, false};
    const auto & codes = std::get<symbol_codes>(resolved);
    const met_generations met = finish_moves_met(handle, options, tables, schemas.tables, stamped);
    // Rows stored as they arrive go only under the time to live the table's
    // moves stood settled with (a transactional push's commit reads them
    // again instead).
    if (!stamped)
        for (std::size_t k = 0; k < met.tables.size(); ++k) {
            const std::size_t j = met.tables[k];
            bool names = false;
            if (const yvo_error_t read = copy_names_settled_buckets(
                    handle, make_alias(tables[j].name), met.generations[k], *schemas.tables[j], names);
                is_failure(read))
                return {read, schemas.tables, false};
            if (!names) return {yvo_e_conflict, schemas.tables, false, true};
        }

    push_sending sending;
    sending.refused = &refused;
    // An asynchronous client push's rows are on their way once it is sent:
    // its handle's next call asks once its nodes answered.
    const bool answered_later = (options.push_flags & yvo_exp_batch_push_flag_asynchronous_client_push) != 0;
    if (!stamped && answered_later) sending.after_answered = moved_since_check(met, tables);
    // A change that started after the stored rows were met may have moved
    // rows the push did not compare: it is not committed, and goes again.
    if (!met.empty())
        sending.before_commit = [&]() -> yvo_error_t {
            if (!met.moved_since(handle, tables, true)) return yvo_e_ok;
            attempt.generation_moved = true;
            return yvo_e_conflict;
        };
    attempt.code = send_messages(handle, token, options, tables, schemas.schemas, schemas.tables, codes,
                                 duplicates, readings, {}, sending);
    attempt.infos = std::move(schemas.tables);
    if (is_failure(attempt.code)) return attempt;
    // A push that is not transactional wrote its rows already: a change that
    // started meanwhile is said, never hidden.
    if (!stamped && !answered_later && !met.empty() && met.moved_since(handle, tables, false))
        throw api_exception(
            yvo_e_partial_failure, log::level::error,
            "A change of the time to live of table '{}' by another client started while this deduplicating "
            "push was sent: its rows are written, each compared with the rows the table's buckets held when "
            "it came; rows the change moved into those buckets after it were not compared, and a pushed row "
            "may stand beside one of them. DELETE ... WHERE DUPLICATE removes such rows.",
            tables[met.tables.front()].name);

    if (table_schemas != nullptr && *table_schemas == nullptr && schemas.retrieved) {
        auto handed = std::make_unique<handed_schemas>(std::move(*schemas.retrieved));
        const auto * array = handed->arrays.schemas();
        handle.objects().track(array, any_unique_ptr{std::move(handed)}, "yvo_exp_batch_push table_schemas");
        *table_schemas = array;
    }
    return attempt;
}

// The caller's schemas of the tables a push of `origins` pushes (none when
// the caller gave none).
std::vector<yvo_exp_batch_push_table_schema_t>
schemas_of(const yvo_exp_batch_push_table_schema_t * const * table_schemas,
           std::span<const std::size_t> origins)
{
    std::vector<yvo_exp_batch_push_table_schema_t> out;
    if (table_schemas == nullptr || *table_schemas == nullptr) return out;
    for (const auto origin : origins)
        out.push_back((*table_schemas)[origin]);
    return out;
}

// The push, sent again with the tables as they are now while it sent
// nothing for a copy of one older than the table its moves stood settled
// with, at most `pushes_beside_moves` times.
push_attempt push_with_settled_copies(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                      std::span<const yvo_exp_batch_push_table_t> tables,
                                      const yvo_exp_batch_push_table_schema_t ** table_schemas,
                                      std::span<const table_reading> readings,
                                      std::vector<refused_shard> & refused)
{
    for (int made = 1;; ++made) {
        push_attempt attempt = push_once(handle, options, tables, table_schemas, readings, refused);
        if (!attempt.stale_copy) return attempt;
        if (made == pushes_beside_moves)
            throw api_exception(yvo_e_conflict, log::level::error, "{}",
                                transactional_push_met_message(tables.front().name, made));
    }
}

} // namespace

yvo_error_t ts_batch_table_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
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
    const yvo_exp_batch_push_table_schema_t * caller_schemas =
        table_schemas != nullptr ? *table_schemas : nullptr;

    const bool transactional =
        options.mode == yvo_exp_batch_push_transactional || options.mode == yvo_exp_batch_push_truncate;
    std::vector<refused_shard> refused;
    push_attempt attempt =
        push_with_settled_copies(handle, options, tables, table_schemas, readings, refused);
    if (!is_failure(attempt.code)) return attempt.code;
    // A node refuses a push whose description is not the table's: judged
    // against the definitions the push was sent with.
    const auto changed_since_sent = [&] {
        if (attempt.code != yvo_e_column_not_found) return definition_change::none;
        const auto changed = definitions_changed_since(handle, tables, attempt.infos);
        if (changed.change == definition_change::other)
            refuse_changed_definition(tables, changed, transactional);
        return changed.change;
    };
    if (transactional) {
        // Nothing of it stands: it goes again whole, with the tables as they
        // are now. A DROP COLUMN elsewhere numbers the columns after the
        // dropped one anew and a RENAME COLUMN names one otherwise, which
        // the definition the push was sent with cannot know, and such a push
        // failed whatever it held; so did one that named the buckets of a
        // time to live another client changed.
        refusal_readings names_refused;
        for (int made = 1;; ++made) {
            const bool renumbered = changed_since_sent() == definition_change::numbered_anew;
            if (!renumbered) {
                if (!met_by_renaming(attempt.code)) return attempt.code;
                const bool renamed =
                    attempt.generation_moved ||
                    !tables_renamed_since(handle, tables, attempt.infos, caller_schemas,
                                          attempt.code == yvo_e_invalid_argument ? &names_refused : nullptr)
                         .empty();
                if (!renamed) return attempt.code;
            }
            if (made == pushes_beside_moves) {
                if (renumbered) return attempt.code;
                throw api_exception(yvo_e_conflict, log::level::error, "{}",
                                    transactional_push_met_message(tables.front().name, made));
            }
            attempt = push_once(handle, options, tables, table_schemas, readings, refused);
            if (!is_failure(attempt.code)) return attempt.code;
        }
    }
    // Rows stored stay: a push refused for columns is not sent again.
    changed_since_sent();
    // The shards stored stay; those refused for a bucket a change renamed,
    // or held by its move, go again with the tables as they are now.
    const auto again = [&](std::span<const yvo_exp_batch_push_table_t> left,
                           std::span<const std::size_t> origins) {
        const auto schemas = schemas_of(table_schemas, origins);
        const yvo_exp_batch_push_table_schema_t * given = schemas.empty() ? nullptr : schemas.data();
        sent_rows sent;
        const auto pushed =
            push_once(handle, options, left, caller_schemas != nullptr ? &given : nullptr, {}, sent.refused);
        sent.code = pushed.code;
        sent.infos = pushed.infos;
        // Nothing of it went: every row goes again, as after a move's hold.
        if (pushed.stale_copy) sent.code = refuse_every_row(left, sent.refused);
        return sent;
    };
    return send_refused_rows_again(handle, tables, {attempt.code, std::move(refused), attempt.infos}, again);
}

} // namespace yvo::client
