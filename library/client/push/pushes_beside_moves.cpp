#include "client/push/pushes_beside_moves.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/push_schemas.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"
#include "serialization/kernel/table_info.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::client {

namespace {

// The values of rows [first, ...) of a pushed column.
const void * column_from(const yvo_exp_batch_push_column_t & column, std::size_t first) noexcept
{
    if (column.data == nullptr) return nullptr;
    switch (column.data_type) {
    case yvo_ts_column_double:
        return static_cast<const double *>(column.data) + first;
    case yvo_ts_column_blob:
        return static_cast<const yvo_blob_t *>(column.data) + first;
    case yvo_ts_column_int64:
        return static_cast<const std::int64_t *>(column.data) + first;
    case yvo_ts_column_timestamp:
        return static_cast<const yvo_timespec_t *>(column.data) + first;
    case yvo_ts_column_string:
    case yvo_ts_column_symbol:
        return static_cast<const yvo_string_t *>(column.data) + first;
    default:
        break;
    }
    return nullptr;
}

} // namespace

std::vector<std::size_t> tables_renamed_since(node_client_base & handle,
                                              std::span<const yvo_exp_batch_push_table_t> tables,
                                              std::span<const std::optional<push_table_info>> infos,
                                              const yvo_exp_batch_push_table_schema_t * caller_schemas)
{
    std::vector<std::size_t> renamed;
    for (std::size_t t = 0; t < tables.size() && t < infos.size(); ++t) {
        if (!infos[t]) continue;
        if (caller_schemas != nullptr && caller_schemas[t].ttl != ttl_marker) continue;
        const auto [schema, error] = handle.ts_get_table_info(make_alias(tables[t].name), read_from_cache::no);
        if (is_failure(error)) continue;
        const auto now = make_table_info(schema.root());
        if (now.ttl != infos[t]->ttl || now.shard_size != infos[t]->shard_size) renamed.push_back(t);
    }
    return renamed;
}

refused_rows::refused_rows(std::span<const yvo_exp_batch_push_table_t> tables,
                           std::vector<refused_shard> refused)
{
    std::ranges::sort(refused, {}, [](const refused_shard & s) { return std::pair{s.table, s.first_row}; });
    shards_ = refused.size();
    // Shards that follow one another in a table's rows go as one table.
    std::vector<refused_shard> runs;
    for (const auto & shard : refused) {
        rows_ += shard.row_count;
        if (!runs.empty() && runs.back().table == shard.table &&
            runs.back().first_row + runs.back().row_count == shard.first_row) {
            runs.back().row_count += shard.row_count;
            continue;
        }
        runs.push_back(shard);
    }
    tables_.reserve(runs.size());
    columns_.reserve(runs.size());
    for (const auto & run : runs) {
        const auto & from = tables[run.table];
        auto & columns = columns_.emplace_back(from.data.columns, from.data.columns + from.data.column_count);
        for (auto & column : columns)
            column.data = column_from(column, run.first_row);
        auto & table = tables_.emplace_back(from);
        table.data.row_count = run.row_count;
        table.data.timestamps = from.data.timestamps == nullptr ? nullptr : from.data.timestamps + run.first_row;
        table.data.columns = columns.data();
        // The push that made the table is over: this one writes into it.
        table.creation = yvo_exp_batch_dont_create;
        origins_.push_back(run.table);
    }
}

std::string transactional_push_met_message(std::string_view table, int attempts)
{
    return fmt::format("A change of the time to live of table '{}' by another client ran while this push was "
                       "sent, at each of {} attempts: nothing of the push was written. It may be sent again.",
                       table, attempts);
}

std::string fast_push_met_message(std::string_view table, std::size_t shards, std::size_t rows)
{
    return fmt::format("A change of the time to live of table '{}' by another client ran while this push was "
                       "sent: the nodes refused the {} rows of {} of its shards, which are not written; the "
                       "other rows of the push are. Sending those rows again is safe (sending the whole push "
                       "again would write the others twice).",
                       table, rows, shards);
}

} // namespace yvo::client
