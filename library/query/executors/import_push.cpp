#include "query/executors/import_push.hpp"

#include "client/push/pushes_beside_moves.hpp"
#include "client/push/resolve_symbols.hpp"
#include "client/push/sorted_batch_tables.hpp"
#include "client/push/writes_refused.hpp"
#include "client/tables/ttl_move.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"

#include <memory>
#include <span>
#include <variant>

namespace yvo::query {

namespace {

std::size_t send_buffer_size(const send_buffer & buffer) noexcept
{
    return std::visit([](const auto & values) { return values.size(); }, buffer);
}

// A deduplicating IMPORT stores its rows as they arrive: each push of it
// first reads the table's moves (finishing one that is unfinished, or
// refused while another client's runs; `met` the generation they stood
// settled at), and goes only with a copy of the table (`copies`, the table
// as that push has it) that names the buckets of the time to live they
// stood settled with. `names` false otherwise.
yvo_error_t names_settled_buckets(client::node_client_base & client, const table_metadata & metadata,
                                  std::span<const std::optional<client::push_table_info>> copies,
                                  client::met_generations & met, bool & names)
{
    names = true;
    if (metadata.table.deduplication_mode == yvo_exp_batch_deduplication_mode_disabled || copies.empty() ||
        !copies.front())
        return yvo_e_ok;
    const auto table = make_alias(metadata.table.name);
    met.tables = {0};
    met.generations = {client::finish_unfinished_move(client, table)};
    met.layouts = {client::ttl_move_owner::bucket_layout::of(*copies.front())};
    return client::copy_names_settled_buckets(client, table, met.generations.front(), *copies.front(), names);
}

// The outcome of a sending of rows that went through (`sent`): a change of
// the table's time to live that started meanwhile may have moved rows into
// their buckets after they came, which they were not compared with. The
// rows are written: yvo_e_partial_failure, `change_met` set.
yvo_error_t sent_beside_changes(client::node_client_base & client, const client::met_generations & met,
                                const yvo_exp_batch_options_t & options,
                                std::span<const yvo_exp_batch_push_table_t> tables, yvo_error_t sent,
                                bool & change_met)
{
    // An asynchronous push's rows may still be on their way: the handle's
    // next call asks once its nodes answered (after_answered).
    if ((options.push_flags & yvo_exp_batch_push_flag_asynchronous_client_push) != 0) return sent;
    if (met.empty() || !met.moved_since(client, tables, false)) return sent;
    change_met = true;
    return yvo_e_partial_failure;
}

// The check an asynchronous push of the statement leaves for once its
// nodes answered; none for a push that waits for them.
std::shared_ptr<const client::after_answer_check>
asynchronous_check(const table_metadata & metadata, const client::met_generations & met,
                   std::span<const yvo_exp_batch_push_table_t> tables)
{
    if ((metadata.options.push_flags & yvo_exp_batch_push_flag_asynchronous_client_push) == 0) return nullptr;
    return client::moved_since_check(met, tables);
}

} // namespace

std::optional<yvo_exp_batch_options_t> options_of(yvo_exp_batch_push_mode_t mode) noexcept
{
    switch (mode) {
    case yvo_exp_batch_push_fast:
        return yvo_exp_batch_options_t{yvo_exp_batch_push_fast, yvo_exp_batch_push_flag_write_through};
    case yvo_exp_batch_push_async:
        return yvo_exp_batch_options_t{yvo_exp_batch_push_async,
                                       yvo_exp_batch_push_flag_write_through |
                                           yvo_exp_batch_push_flag_asynchronous_client_push};
    default:
        return std::nullopt;
    }
}

yvo_error_t prepare_api_buffers(push_column_list & list, yvo_exp_batch_push_table_t & table)
{
    const auto & times = std::get<2>(list.buffers[0]);
    for (std::size_t c = 1; c < list.columns.size(); ++c) {
        if (send_buffer_size(list.buffers[c]) != times.size()) return yvo_e_internal_local;
        list.columns[c].data =
            std::visit([](const auto & values) -> const void * { return values.data(); }, list.buffers[c]);
    }
    table.data.row_count = times.size();
    table.data.column_count = list.columns.size() - 1;
    table.data.timestamps = times.data();
    table.data.columns = list.columns.data() + 1;
    return yvo_e_ok;
}

void clear_buffers(push_column_list & list)
{
    for (send_buffer & buffer : list.buffers)
        std::visit([](auto & values) { values.clear(); }, buffer);
}

yvo_error_t send_columns(client::node_client_base & client, const client::transaction_token & transaction,
                         const table_metadata & metadata, const yvo_exp_batch_push_table_t & table,
                         bool in_order, const client::send_gate & gate, bool & change_met,
                         std::uint64_t & taken)
{
    taken = 0;
    const std::span<const yvo_exp_batch_push_table_t> given{&table, 1};
    // Symbol codes are found for the rows in the order they are sent.
    const char order[1] = {static_cast<char>(in_order ? 1 : 0)};
    const auto sorted = client::sort_tables(given, order);
    const auto tables = sorted ? sorted->tables() : given;
    // Resolving adds the strings a symbol table lacks: not before the push
    // before this one went through.
    client::send_gate before_sending = gate;
    if (gate && client::has_symbol_columns(tables, metadata.schemas.schemas)) {
        if (const yvo_error_t held = gate(); client::is_failure(held)) return held;
        before_sending = {};
    }
    // A push that went through before this one answered whether the user
    // may write the table: the first asks, before its new strings are added.
    const std::string name{table.name};
    const auto refused = [&] {
        return !gate && client::writes_refused(client, {&name, 1}, metadata.options.mode);
    };
    auto resolved = client::resolve_symbols(client, tables, metadata.schemas.schemas, refused);
    if (const auto * failed = std::get_if<yvo_error_t>(&resolved)) return *failed;
    const std::vector<std::vector<kernel::ts_column_index>> no_duplicate_columns(1);
    client::sent_rows first;
    bool names = true;
    client::met_generations met;
    if (const yvo_error_t read = names_settled_buckets(client, metadata, metadata.schemas.tables, met, names);
        client::is_failure(read))
        return read;
    if (names) {
        client::push_sending sending;
        sending.refused = &first.refused;
        sending.taken = &first.taken;
        sending.after_answered = asynchronous_check(metadata, met, tables);
        first.code = client::send_messages(
            client, transaction, metadata.options, tables, metadata.schemas.schemas, metadata.schemas.tables,
            std::get<client::symbol_codes>(resolved), no_duplicate_columns, {}, before_sending, sending);
    } else {
        // The statement's copy of the table is older than the table: the
        // rows go with the table as it is now, the push before this one
        // gone through first.
        if (before_sending)
            if (const yvo_error_t held = before_sending(); client::is_failure(held)) return held;
        first.code = client::refuse_every_row(tables, first.refused);
    }
    taken = first.taken;
    if (!client::is_failure(first.code))
        return sent_beside_changes(client, met, metadata.options, tables, first.code, change_met);
    first.infos = metadata.schemas.tables;
    // The shards a change of the table's time to live renamed, or whose
    // bucket its move held, go again with the table as it is now (a
    // deduplicating IMPORT once the move is done).
    const auto again = [&](std::span<const yvo_exp_batch_push_table_t> left, std::span<const std::size_t>) {
        client::sent_rows sent;
        sent.code = send_rows_again(client, transaction, metadata, left, sent, change_met);
        taken += sent.taken;
        return sent;
    };
    return client::send_refused_rows_again(client, tables, std::move(first), again);
}

yvo_error_t send_rows_again(client::node_client_base & client, const client::transaction_token & transaction,
                            const table_metadata & metadata,
                            std::span<const yvo_exp_batch_push_table_t> tables, client::sent_rows & sent,
                            bool & change_met)
{
    client::transaction_token token = transaction;
    auto verified = client::get_and_verify_schemas(client, token, tables, nullptr);
    if (const auto * failed = std::get_if<yvo_error_t>(&verified)) return *failed;
    auto & schemas = std::get<client::schemas_result_t>(verified);
    if (const yvo_error_t code = client::get_ttl(schemas.tables, schemas.schemas); client::is_failure(code))
        return code;
    sent.infos = schemas.tables;
    bool names = true;
    client::met_generations met;
    if (const yvo_error_t read = names_settled_buckets(client, metadata, schemas.tables, met, names);
        client::is_failure(read))
        return read;
    if (!names) return client::refuse_every_row(tables, sent.refused);
    // Rows sent once already: the nodes took the user's push.
    auto resolved = client::resolve_symbols(client, tables, schemas.schemas, {});
    if (const auto * failed = std::get_if<yvo_error_t>(&resolved)) return *failed;
    const std::vector<std::vector<kernel::ts_column_index>> no_duplicate_columns(tables.size());
    client::push_sending sending;
    sending.refused = &sent.refused;
    sending.taken = &sent.taken;
    sending.after_answered = asynchronous_check(metadata, met, tables);
    const yvo_error_t code = client::send_messages(client, token, metadata.options, tables, schemas.schemas,
                                                   schemas.tables, std::get<client::symbol_codes>(resolved),
                                                   no_duplicate_columns, {}, {}, sending);
    if (client::is_failure(code)) return code;
    return sent_beside_changes(client, met, metadata.options, tables, code, change_met);
}

} // namespace yvo::query
