#include "client/tables/ts_alter.hpp"

#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tables/aggregated_ttl.hpp"
#include "client/tables/column_descriptions.hpp"
#include "client/tables/definition_change.hpp"
#include "client/tables/ring_walk.hpp"
#include "client/tables/table_checks.hpp"
#include "client/tables/ttl_move.hpp"
#include "client/tables/ttl_move_marker.hpp"
#include "errors/api_exception.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/kernel/entry_metadata.hpp"
#include "serialization/protocol/ts/alter_table.hpp"

#include <fmt/format.h>

#include <string>

namespace yvo::client {

namespace {

template <typename Record>
yvo_error_t insert_records(node_client_base & handle, const yvo::alias<> & table,
                           std::span<const Record> columns)
{
    error_trace trace;
    const auto descriptions = make_column_descriptions(columns, trace);
    if (!descriptions) return descriptions.error();
    return ts_insert_columns(handle, table, *descriptions);
}

} // namespace

outcome ts_set_ttl(node_client_base & handle, const yvo::alias<> & table, std::chrono::seconds ttl,
                   transaction<node_client_base> * txn, ttl_move_result * moved)
{
    // The handle's time-out bounds the whole change, every shard's move
    // included: a node that stops is waited for once.
    const move_call_bound bounded{handle};
    if (const yvo_error_t checked = require_timeseries_table(handle, table); is_failure(checked))
        return outcome::not_done(checked);
    if (auto checked = check_aggregated_ttl_change(handle, table, ttl); !checked.made()) return checked;

    // The marker of the move stands before the time to live changes: a
    // writer that reads the table's new time to live finds it. A table the
    // schema read did not find may stand all the same: the node's answer to
    // the change tells, and the marker goes again when it is not.
    const ttl_move_turn turn{handle.ttl_moves(), table.id};
    if (!turn.held())
        return outcome::not_done(
            yvo_e_resource_locked,
            fmt::format("Another call of this handle is changing the time to live of table '{}'.",
                        table.name));
    move_claim claim{handle, table};
    if (auto claimed = claim.claim(); !claimed.made()) {
        // A user who may not change the table is told the right it lacks
        // alone, as for any other change of its definition.
        if (claimed.code == yvo_e_access_denied) return outcome::not_done(claimed.code);
        // Claimed first, the time to live is not sent before the claim is
        // held.
        claimed.known =
            fmt::format("{} The time to live of table '{}' is not changed.",
                        claimed.known.empty() ? error_string(claimed.code) : claimed.known, table.name);
        return claimed;
    }
    // A move that an earlier change left unfinished is finished under the
    // time to live it moved to first: every row of an earlier bucket was
    // then pushed before any row of the present one, and the next move
    // keeps the rows of one time in the order they were pushed.
    if (claim.took_over()) {
        const auto earlier = move_earlier_buckets(handle, table, claim);
        if (earlier.code != yvo_e_ok) {
            claim.finish(false);
            return outcome::not_done(
                earlier.code,
                fmt::format("An earlier change of the time to live of table '{}' left {} of its {} shards in "
                            "buckets named by the time to live before it, and they could not be moved ({}): "
                            "the time to live is not changed. Run the statement again.",
                            table.name, earlier.left, earlier.shards, earlier.why()));
        }
    }

    const protocol::ts::alter_root message{name_bytes(table.name), ttl};
    const treatment::status_only treat{handle.perf()};
    const auto set = send_definition_change(
        handle, table,
        {fmt::format("Setting the time to live of table '{}'", table.name),
         "the time to live may have been set"},
        [&] {
            return txn != nullptr ? send_request_process_reply(*txn, table, message, treat)
                                  : send_request_process_reply(handle, table.id, message, treat);
        },
        [&] {
            const auto held = read_definition(handle, table);
            return held && (*held)->ttl == ttl;
        });
    if (txn != nullptr && set.made() && set.state == asked_state::found)
        txn->queue_for_commit(table.id, table.name);
    if (!is_failure(set.code) || set.unknown()) handle.ts_remove_table_from_cache(table);
    if (!set.made() && !set.unknown()) {
        // Nothing changed; a table that is not there has no rows to move.
        claim.finish(set.code == yvo_e_alias_not_found);
        return set;
    }
    // Moved to the time to live the table holds now, whichever that is: the
    // one asked, or, when the change may not have been made, the one before.
    const auto move = move_earlier_buckets(handle, table, claim);
    const bool released = claim.finish(move.finished());
    if (moved != nullptr) *moved = move;
    if (!released && move.finished() && set.made())
        return outcome::in_part(fmt::format(
            "The time to live of table '{}' is set to {} s and its rows are moved to the buckets it names, "
            "but the marker of the move ({}) could not be removed: until it is, other clients' writes that "
            "meet the table's stored rows, and their reads of its buckets, wait for it and are refused, "
            "for up to {} s. Run the statement again to remove it.",
            table.name, ttl.count(), claim.marker().name, move_marker_lease.count()));
    return moved_outcome(table, ttl.count(), std::move(set), move);
}

yvo_error_t ts_insert_columns(node_client_base & handle, const yvo::alias<> & table,
                              const std::vector<kernel::column_description> & columns)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    const protocol::ts::insert_columns message{name_bytes(table.name), columns};
    // Sent once more when its answer is lost, and judged by the columns the
    // table lists then.
    const auto outcome = send_definition_change(
        handle, table,
        {fmt::format("Adding columns to table '{}'", table.name), "the columns may have been added"},
        [&] {
            return send_request_process_reply(handle, table.id, message,
                                              treatment::status_only{handle.perf()});
        },
        [&] {
            const auto listed = read_listed_columns(handle, table);
            return listed && lists_added_columns(*listed, columns);
        });
    handle.ts_remove_table_from_cache(table);
    if (outcome.unknown()) throw api_exception(outcome.code, log::level::error, "{}", outcome.known);
    return outcome.code;
}

yvo_error_t ts_insert_columns(node_client_base & handle, const yvo::alias<> & table,
                              std::span<const yvo_ts_column_info_t> columns)
{
    return insert_records(handle, table, columns);
}

yvo_error_t ts_insert_columns(node_client_base & handle, const yvo::alias<> & table,
                              std::span<const yvo_ts_column_info_ex_t> columns)
{
    return insert_records(handle, table, columns);
}

yvo_error_t ts_embedded_put(transaction<node_client_base> & txn, const yvo::alias<> & table,
                            const yvo::alias<> & entry, std::string_view name,
                            boost::asio::const_buffer value)
{
    // The name travels with exactly one terminating zero.
    std::string terminated{name};
    if (terminated.empty() || terminated.back() != '\0') terminated.push_back('\0');
    const protocol::ts::embedded_put message{
        name_bytes(table.name), name_bytes(entry.name), {terminated.data(), terminated.size()}, value};
    return send_request_process_reply(txn, entry, message, treatment::status_only{txn.handle().perf()});
}

yvo_error_t ts_bucket_nuke(node_client_base & handle, boost::asio::const_buffer table,
                           const yvo::alias<> & bucket)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    const auto [computed, storage] = compute_ts_full_alias(handle, bucket);
    if (computed != yvo_e_ok) return computed;

    // Keeps the table's stored name alive while the message views it.
    kernel::entry_metadata table_metadata;
    if (table.size() == 0) {
        kernel::entry_metadata bucket_metadata;
        if (const auto error = get_metadata(handle, storage, bucket_metadata, nullptr)) return error;
        const auto recorded = name_text(slice{bucket_metadata.alias.data(), bucket_metadata.alias.size()});
        const auto owner = extract_ts_alias_from_bucket_alias(recorded);
        if (owner.name.empty()) {
            log::emit(log::level::error, "could not parse {} properly", recorded);
            return yvo_e_invalid_argument;
        }
        if (const auto error = get_metadata(handle, owner, table_metadata, nullptr)) return error;
        table = {table_metadata.alias.data(), table_metadata.alias.size()};
    }

    // A removal is a write: once its request may have reached the node, a
    // later attempt's "not found" may be of the bucket the first one removed.
    const protocol::ts::nuke_bucket message{table, name_bytes(storage.name)};
    const change_words removal{
        fmt::format("Removing bucket '{}'", bucket.name),
        "the bucket may have been removed. Read the table before making the call again", "of the bucket"};
    return code_of(send_single_write(handle, storage.id, removal, message, expect_empty_reply));
}

} // namespace yvo::client
