#include "client/push/pushes_beside_moves.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/push_schemas.hpp"
#include "client/tables/ttl_move_marker.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/kernel/table_info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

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

// The table's moves since `generation` with its definition's layout and
// stamp. Once this handle listed the buckets under that generation and a
// stamp, the stamp alone is read beside the moves: while it is the listing's,
// the definition is the one the listing read, and so is its layout. Only a
// stamp written since (or none), a move or a failed read asks the definition
// itself, in a second request.
move_watch watch_since_listing(node_client_base & handle, const alias<> & table,
                               const std::optional<std::string> & generation)
{
    const auto listing = handle.ttl_moves().listing_of(table.id);
    if (listing && listing->generation == generation && listing->defined_at != yvo::uuid{}) {
        move_watch now =
            read_move_watch_since(handle, table, move_watch_reads::with_definition_stamp, generation);
        if (now.read && !now.unfinished && now.generation == generation &&
            now.defined_at == listing->defined_at) {
            now.layout = listing->layout;
            return now;
        }
    }
    return read_move_watch_since(handle, table, move_watch_reads::with_definition, generation);
}

} // namespace

bool refusal_readings::changed(std::string_view table, const std::optional<std::string> & generation,
                               const yvo::uuid & defined_at)
{
    const auto earlier = std::ranges::find(read_, table, &reading::table);
    if (earlier == read_.end()) {
        read_.push_back({std::string{table}, generation, defined_at});
        return true;
    }
    const bool moved = earlier->generation != generation || earlier->defined_at != defined_at;
    earlier->generation = generation;
    earlier->defined_at = defined_at;
    return moved;
}

std::vector<std::size_t> tables_renamed_since(node_client_base & handle,
                                              std::span<const yvo_exp_batch_push_table_t> tables,
                                              std::span<const std::optional<push_table_info>> infos,
                                              const yvo_exp_batch_push_table_schema_t * caller_schemas,
                                              refusal_readings * names_refused)
{
    std::vector<std::size_t> renamed;
    for (std::size_t t = 0; t < tables.size() && t < infos.size(); ++t) {
        if (!infos[t]) continue;
        if (caller_schemas != nullptr && caller_schemas[t].ttl != ttl_marker) continue;
        const auto table = make_alias(tables[t].name);
        const auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::no);
        if (is_failure(error)) continue;
        const auto now = make_table_info(schema.root());
        if (now.ttl != infos[t]->ttl || now.shard_size != infos[t]->shard_size) {
            renamed.push_back(t);
            continue;
        }
        if (names_refused == nullptr) continue;
        // The copy names the buckets the definition gives now, and yet a
        // node refused them: a change and its undoing ran meanwhile.
        const move_watch read = read_move_watch(handle, table, move_watch_reads::with_definition_stamp);
        if (read.read && names_refused->changed(table.name, read.generation, read.defined_at))
            renamed.push_back(t);
    }
    return renamed;
}

yvo_error_t copy_names_settled_buckets(node_client_base & handle, const alias<> & table,
                                       const std::optional<std::string> & generation,
                                       const push_table_info & copy, bool & names)
{
    using layout = ttl_move_owner::bucket_layout;
    const auto copied = layout::of(copy);
    names = false;
    if (handle.ttl_moves().layout_in(table.id, generation) == copied) {
        names = true;
        return yvo_e_ok;
    }
    const auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::no);
    if (is_failure(error)) return error;
    const move_watch now = read_move_watch(handle, table);
    if (!now.read) return now.failure;
    // A change started since: the push reads the table's moves again.
    if (now.unfinished || now.generation != generation) return yvo_e_ok;
    const auto settled = layout::of(schema.root());
    handle.ttl_moves().note_layout(table.id, generation, settled);
    names = settled == copied;
    return yvo_e_ok;
}

bool met_generations::moved_since(node_client_base & handle,
                                  std::span<const yvo_exp_batch_push_table_t> pushed, bool note) const
{
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const auto table = make_alias(pushed[tables[k]].name);
        // Each generation was read with no move unfinished.
        const move_watch now = watch_since_listing(handle, table, generations[k]);
        const bool renamed = now.layout && k < layouts.size() && *now.layout != layouts[k];
        // A commit goes only where this handle found every bucket under the
        // names the definition gives now.
        const bool unlisted =
            note && now.layout &&
            !handle.ttl_moves().listed_under(table.id, {now.generation, *now.layout, now.defined_at});
        if (!now.read || now.unfinished || now.generation != generations[k] || renamed || unlisted) {
            handle.ttl_moves().forget_settled(table.id);
            // The write goes again with the table as it is now.
            if (renamed) (void)handle.ts_remove_table_from_cache(table);
            return true;
        }
        if (note) handle.ttl_moves().note_settled(table.id, now.generation);
    }
    return false;
}

std::shared_ptr<const after_answer_check>
moved_since_check(const met_generations & met, std::span<const yvo_exp_batch_push_table_t> pushed)
{
    if (met.empty()) return nullptr;
    // The check outlives the caller's tables: it keeps their names.
    met_generations own;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < met.tables.size(); ++k) {
        own.tables.push_back(k);
        own.generations.push_back(met.generations[k]);
        if (k < met.layouts.size()) own.layouts.push_back(met.layouts[k]);
        names.emplace_back(pushed[met.tables[k]].name);
    }
    return std::make_shared<const after_answer_check>(
        [own = std::move(own), names = std::move(names)](node_client_base & handle) -> std::string {
            std::vector<yvo_exp_batch_push_table_t> tables(names.size());
            for (std::size_t k = 0; k < names.size(); ++k)
                tables[k].name = names[k].c_str();
            if (!own.moved_since(handle, tables, false)) return {};
            return fmt::format(
                "a change of the time to live of table '{}' by another client started after this "
                "deduplicating push read the table's moves, while its rows were sent or after: they are "
                "written, each compared with the rows the table's buckets held when it came; rows the change "
                "moved into those buckets after it were not compared, and a pushed row may stand beside one "
                "of them. DELETE ... WHERE DUPLICATE removes such rows",
                names.front());
        });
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
        table.data.timestamps =
            from.data.timestamps == nullptr ? nullptr : from.data.timestamps + run.first_row;
        table.data.columns = columns.data();
        // The push that made the table is over: this one writes into it.
        table.creation = yvo_exp_batch_dont_create;
        origins_.push_back(run.table);
    }
}

yvo_error_t send_refused_rows_again(node_client_base & handle,
                                    std::span<const yvo_exp_batch_push_table_t> tables, sent_rows first,
                                    const send_rows & send)
{
    sent_rows attempt = std::move(first);
    std::span<const yvo_exp_batch_push_table_t> pushed = tables;
    std::optional<refused_rows> left;
    // The push's table each table of `pushed` comes from.
    std::vector<std::size_t> origins(tables.size());
    for (std::size_t t = 0; t < origins.size(); ++t)
        origins[t] = t;
    auto pause = std::chrono::milliseconds{5};
    refusal_readings names_refused;
    for (int made = 1;; ++made) {
        if (!met_by_renaming(attempt.code) || attempt.refused.empty()) return attempt.code;
        const bool conflicts = std::ranges::any_of(
            attempt.refused, [](const refused_shard & shard) { return shard.code == yvo_e_conflict; });
        const bool names = std::ranges::any_of(attempt.refused, [](const refused_shard & shard) {
            return shard.code == yvo_e_invalid_argument;
        });
        const auto renamed =
            tables_renamed_since(handle, pushed, attempt.infos, nullptr, names ? &names_refused : nullptr);
        const bool met = std::ranges::all_of(attempt.refused, [&](const refused_shard & shard) {
            return shard.code == yvo_e_conflict || std::ranges::find(renamed, shard.table) != renamed.end();
        });
        if (!met) return attempt.code;
        // Made from the tables of the sending before, which it replaces.
        refused_rows rows{pushed, std::move(attempt.refused)};
        std::vector<std::size_t> from;
        from.reserve(rows.origins().size());
        for (const auto origin : rows.origins())
            from.push_back(origins[origin]);
        origins = std::move(from);
        left = std::move(rows);
        if (made == pushes_beside_moves)
            throw api_exception(
                yvo_e_partial_failure, log::level::error, "{}",
                fast_push_met_message(left->tables().front().name, left->shards(), left->rows()));
        // A move holds a bucket for as long as it writes it.
        if (conflicts) {
            std::this_thread::sleep_for(pause);
            pause *= 4;
        }
        attempt = send(left->tables(), origins);
        if (!is_failure(attempt.code)) return attempt.code;
        pushed = left->tables();
    }
}

yvo_error_t refuse_every_row(std::span<const yvo_exp_batch_push_table_t> tables,
                             std::vector<refused_shard> & refused)
{
    for (std::size_t t = 0; t < tables.size(); ++t)
        refused.push_back({t, 0, tables[t].data.row_count, yvo_e_conflict});
    return yvo_e_conflict;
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

std::string async_refusal_note(node_client_base & handle, yvo_error_t code,
                               std::span<const std::string> refused)
{
    if (refused.empty() || !met_by_renaming(code)) return {};
    const std::string_view table = extract_ts_alias_from_bucket_alias_view(refused.front());
    if (table.empty()) return {};
    // A bucket named by the time to live the table has now was refused
    // under another one that a change set and a later change undid.
    bool undone = false;
    if (code == yvo_e_invalid_argument) {
        const auto [schema, error] =
            handle.ts_get_table_info(make_alias(std::string{table}), read_from_cache::no);
        if (is_failure(error)) return {};
        const auto present = static_cast<std::int64_t>(schema.root().ttl.count());
        if (!std::ranges::all_of(refused, [&](const std::string & bucket) {
                return extract_ts_alias_from_bucket_alias_view(bucket) == table;
            }))
            return {};
        undone = std::ranges::any_of(
            refused, [&](const std::string & bucket) { return extract_ttl_from_alias(bucket) == present; });
    }
    return fmt::format(
        "a change of the time to live of table '{}' by another client{} ran while it was sent, and "
        "the nodes refused {}{} of its shards (the first '{}'): their rows are not written, those "
        "of the push's other shards are. Pushing the rows of those shards again is safe",
        table, undone ? ", and a change back to the time to live it had," : "", refused.size(),
        refused.size() >= 64 ? " or more" : "", refused.front());
}

} // namespace yvo::client
