#pragma once

// One step of a table statement against one of its tables: the statement
// builds the table's message, every node of the ring receives it as one
// batch, and a failure is reported for that table (outside a transaction,
// as a partial failure when some node may have carried it out). The caller loops over
// its tables; DELETE runs it on the handle, each table an exchange of its
// own, and ALTER TABLE inside its transaction, so that the entries the
// nodes changed become participants of that transaction.
//
// Include from .cpp files only: it brings in the grouped runner.

#include "client/requests/batch_queuing.hpp"
#include "client/requests/resend_unanswered.hpp"
#include "client/requests/transaction.hpp"
#include "client/tables/broadcast.hpp"
#include "client/tables/erase_range_policy.hpp"
#include "client/tables/node_outcomes.hpp"
#include "client/tables/ordered_batch.hpp"
#include "client/tables/ttl_move_marker.hpp"
#include "errors/map_error.hpp"
#include "errors/unapplied_failures.hpp"
#include "query/executors/delete_outcome.hpp"
#include "query/statement/error_trace.hpp"
#include "query/statement/table_info.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace yvo::query::detail {

// The prepared table of that name, or null.
inline const table_info * find_batch_table(const table_map & tables, const yvo::alias<> & table)
{
    const auto found = tables.lower_bound(table);
    if (found == tables.end() || found->first.name != table.name) return nullptr;
    return &found->second;
}

// `prepare(trace, request, table, info)` gives the table's message or an
// error code (having recorded its own message, if any). `wording` tells a
// failure (a DELETE's when null).
template <typename Prepare, typename Request>
yvo_error_t run_batch_for_table(Prepare && prepare, error_trace & trace, client::node_client_base & client,
                                const yvo::alias<> & table, const Request & request,
                                const removal_wording * wording = nullptr)
{
    const table_info * info = find_batch_table(*request.tables, table);
    if (info == nullptr) {
        trace.append_error("Missing information about table '{}'", table.name);
        return yvo_e_alias_not_found;
    }
    const auto message = prepare(trace, request, table, info->table_columns);
    if (!message) return message.error();

    // A node refuses a removal as a conflict while a change of the table's
    // time to live moves its rows there (their read done, their commit not
    // yet): the removal is sent again to every node, with a growing pause,
    // for at most the handle's time-out, so that the rows the move brings
    // to another node meet it too. A removal applied twice removes nothing
    // more.
    using clock = std::chrono::steady_clock;
    const auto deadline =
        clock::now() + std::chrono::milliseconds{std::max<std::int64_t>(client.grouped_timeout_ms(), 0)};
    auto pause = std::chrono::milliseconds{25};
    std::vector<client::node_report> reports;
    // The nodes that carried out the removal in some round: their rows then
    // are gone, whatever a later sending answers.
    std::vector<yvo::id> removed_before;
    const auto lost = [](const client::node_report & r) {
        return r.outcome == client::node_outcome::unanswered && !client::request_never_applied(r.error);
    };
    yvo_error_t code = yvo_e_ok;
    // The reading after a sending that no live move met: the next sending's
    // reading before.
    std::optional<client::move_watch> read_since;
    // Whether a sending went out.
    bool sent = false;
    const auto report = [&](const chord::map & ring, yvo_error_t failure, bool moved) {
        const yvo_error_t reported =
            report_delete_outcome(reports, ring, wording != nullptr ? *wording : delete_wording(table.name),
                                  failure, trace, removed_before);
        if (moved)
            trace.append_error("A change of the time to live of table '{}' was moving its rows meanwhile: "
                               "running the statement again once it is done is safe.",
                               table.name);
        return reported;
    };
    for (;;) {
        // On several nodes a move can take a shard's rows from the node of
        // its earlier bucket, before the removal reaches it, to the node of
        // its new one, which the removal already left: no node refuses. The
        // moves of the table read before and after tell.
        const client::move_watch before =
            read_since ? std::move(*read_since) : client::move_watch_before(client, table);
        read_since.reset();
        client::batch_token batch{*request.transaction};
        std::uint64_t position = 0;
        if (const yvo_error_t queued = client::broadcast_message(
                client, batch, *message, [&position] { return position++; }, chord::carrier_type::none);
            queued != yvo_e_ok) {
            if (!sent) {
                trace.append_error("Could not prepare message to delete from table '{}'.", table.name);
                return queued;
            }
            // Sent again after a move met the last sending (its preparation
            // walking a ring its failure emptied, say): nothing of this one
            // went out, and what the nodes did with the earlier ones stands.
            // A node that carried one out removed its rows: told as a node
            // that did not take the removal sent again (which says the move).
            for (const auto & node : removed_before) {
                const client::node_report not_taken{node, client::node_outcome::refused, queued};
                if (const auto r = std::ranges::find(reports, node, &client::node_report::node);
                    r != reports.end())
                    *r = not_taken;
                else
                    reports.push_back(not_taken);
            }
            return report(batch.transaction.ring, queued, removed_before.empty());
        }
        sent = true;
        // The run asks only about the nodes that did not carry it out.
        std::vector<yvo::id> sent_to;
        for (const auto & [node, group] : batch.groups)
            sent_to.push_back(node);
        std::vector<yvo::id> asked;
        // A node whose answer was lost is sent the request again; a node's
        // refusal is its answer. What an earlier round left unknown stays so.
        std::erase_if(reports, [&](const client::node_report & r) { return !lost(r); });
        code = yvo_e_ok;
        const auto make_policy = [&client] {
            return client::node_outcome_policy{client::ts_erase_range_policy{&client.perf()}};
        };
        const auto send_again = [&](const auto & policy, const boost::system::error_code & run,
                                    const yvo::id & node, const client::aliased_batch &) {
            if (run.failed() && code == yvo_e_ok) code = client.invalidate_on_error(run);
            const client::node_report report = policy.report_of(node, run);
            asked.push_back(node);
            const auto earlier = std::ranges::find(reports, node, &client::node_report::node);
            // A sending whose answer was lost may have removed the rows: a
            // later one that the node never took (down since, say) or
            // refused leaves that known, and only a later answer that it
            // carried out the removal settles it.
            if (earlier == reports.end())
                reports.push_back(report);
            else if (!lost(*earlier) || report.outcome == client::node_outcome::done)
                *earlier = report;
            return lost(report);
        };
        client::resend_unanswered(client, batch, make_policy, send_again, "the removal");
        for (const auto & node : sent_to) {
            if (std::ranges::find(asked, node) != asked.end()) {
                const auto report = std::ranges::find(reports, node, &client::node_report::node);
                if (report == reports.end() || report->outcome != client::node_outcome::done) continue;
            }
            if (std::ranges::find(removed_before, node) == removed_before.end())
                removed_before.push_back(node);
        }
        const bool moving = std::ranges::any_of(reports, [](const client::node_report & r) {
            return r.outcome == client::node_outcome::refused && r.error == yvo_e_conflict;
        });
        const client::move_watch after = client::read_move_watch_after(client, table);
        const bool met = before.read && after.read && client::met_by_move(before, after);
        if ((moving || met) && clock::now() + pause < deadline) {
            // A move that started and is no longer under way holds nothing
            // to wait for: the removal goes again at once.
            if (moving || after.moving) {
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds{400});
            } else {
                read_since = after;
            }
            continue;
        }
        const bool all_done = std::ranges::all_of(
            reports, [](const client::node_report & r) { return r.outcome == client::node_outcome::done; });
        if (all_done && !met) return yvo_e_ok;
        if (all_done) {
            trace.append_error("Every node carried out the removal from table '{}', but a change of its time "
                               "to live was moving its rows meanwhile and still was after the handle's "
                               "time-out: rows it moved to another node may be kept. Running the statement "
                               "again once the change is done is safe.",
                               table.name);
            return yvo_e_partial_failure;
        }
        return report(batch.transaction.ring, code, moving || met);
    }
}

// The same inside a transaction: the changed entries join it.
template <typename Prepare, typename Request>
yvo_error_t run_batch_for_table(Prepare && prepare, error_trace & trace,
                                client::transaction<client::node_client_base> & txn,
                                const yvo::alias<> & table, const Request & request)
{
    const table_info * info = find_batch_table(*request.tables, table);
    if (info == nullptr) {
        trace.append_error("Missing information about table '{}'", table.name);
        return yvo_e_alias_not_found;
    }
    const auto message = prepare(trace, request, table, info->table_columns);
    if (!message) return message.error();

    client::batch_token batch{*request.transaction};
    if (const yvo_error_t queued = client::prepare_ordered_batch(batch, *message); queued != yvo_e_ok) {
        trace.append_error("Could not prepare batch to delete from table '{}'.", table.name);
        return queued;
    }
    client::node_client_base & handle = txn.handle();
    client::ts_erase_range_batch_policy policy{&handle.perf(), txn};
    yvo_error_t code = yvo_e_ok;
    if (const auto grouped =
            client::queue_operations_grouped(batch.ordered_batch, batch, client::on_error_behaviour::stop))
        code = client::map_error(grouped, yvo_e_origin_system_local);
    else
        code = handle.invalidate_on_error(client::run_requests_grouped(handle, batch, policy));
    if (code == yvo_e_ok) return yvo_e_ok;
    trace.append_error("Could not delete from table '{}'.", table.name);
    return code;
}

} // namespace yvo::query::detail
