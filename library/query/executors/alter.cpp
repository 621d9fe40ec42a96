#include "query/executors/alter.hpp"

#include "client/requests/single_request.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tables/column_descriptions.hpp"
#include "client/tables/definition_change.hpp"
#include "client/tables/ts_alter.hpp"
#include "client/tables/ttl_move.hpp"
#include "errors/error_string.hpp"
#include "query/executors/create.hpp"
#include "query/executors/table_batch.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::query {

namespace {

using alter_transaction = client::transaction<client::node_client_base>;

// A table change that failed: a missing table is named as such, any other
// failure with the step's own message.
yvo_error_t report_alter_failure(error_trace & trace, yvo_error_t code, std::string_view step,
                                 const yvo::alias<> & table)
{
    if (code == yvo_e_alias_not_found)
        trace.append_error("Could not find table '{}'.", table.name);
    else if (!step.empty())
        trace.append_error(std::string_view{fmt::format(fmt::runtime(step), table.name)});
    return code;
}

bool lists_column(const client::listed_columns & listed, std::string_view name)
{
    return std::ranges::any_of(listed, [&](const auto & column) { return column.first == name; });
}

// The outcome of one change of a table's definition, worded once: an unknown
// outcome with what is known, a missing table as such, any other failure
// with `step`'s message.
yvo_error_t report_alter_outcome(error_trace & trace, const client::outcome & outcome, std::string_view step,
                                 const yvo::alias<> & table)
{
    if (outcome.unknown()) {
        trace.append_error(outcome.known);
        return outcome.code;
    }
    // A refusal that says more than its code (another client moving the
    // table's rows) is worded as it says.
    if (client::is_failure(outcome.code) && !outcome.known.empty() && outcome.code != yvo_e_alias_not_found) {
        trace.append_error(outcome.known);
        return outcome.code;
    }
    if (client::is_failure(outcome.code)) return report_alter_failure(trace, outcome.code, step, table);
    return outcome.code;
}

// A node refuses an ADD of a column the table has as an invalid argument,
// which names neither: the columns the table listed when the statement was
// prepared are named.
void name_existing_columns(error_trace & trace, const yvo::alias<> & table, const ast::table_info & info,
                           const std::vector<kernel::column_description> & added)
{
    for (const auto & column : added) {
        // The name is sent with its terminating zero.
        std::string name{static_cast<const char *>(column.name.data()), column.name.size()};
        if (!name.empty() && name.back() == '\0') name.pop_back();
        if (info.columns.find(name) != info.columns.end())
            trace.append_error("Table '{}' already has a column '{}'.", table.name, name);
    }
}

// Sends one change of the table's definition within the transaction (sent
// once more when its answer was lost, and judged by `asked(listed)`, which
// tells whether the listed columns are those the change asked for), then
// reports its outcome.
template <typename Message, typename Asked>
yvo_error_t send_alter_message(alter_transaction & txn, error_trace & trace, const yvo::alias<> & table,
                               const Message & message, const client::change_words & change,
                               std::string_view step, Asked && asked)
{
    client::node_client_base & handle = txn.handle();
    const auto outcome = client::send_definition_change(
        handle, table, change,
        [&] {
            return client::send_request_process_reply(txn, table, message,
                                                      client::treatment::status_only{handle.perf()});
        },
        [&] {
            const auto listed = client::read_listed_columns(handle, table);
            return listed && asked(*listed);
        });
    handle.ts_remove_table_from_cache(table);
    // The first sending, whose answer was lost, made the change: the table
    // joins the transaction as it would have.
    if (outcome.made() && outcome.state == client::asked_state::found)
        txn.queue_for_commit(table.id, table.name);
    return report_alter_outcome(trace, outcome, step, table);
}

client::change_words alter_change(std::string_view doing, const yvo::alias<> & table, std::string_view done)
{
    return {fmt::format("{} table '{}'", doing, table.name),
            fmt::format("the columns may have been {}", done)};
}

tl::expected<protocol::ts::delete_columns, yvo_error_t> prepare_delete_columns(error_trace & trace,
                                                                               const alter_request & request,
                                                                               const yvo::alias<> & table,
                                                                               const ast::table_info & info)
{
    protocol::ts::delete_columns message;
    message.table = client::name_bytes(table.name);
    message.info = info;
    message.columns.reserve(request.drop_columns->size());
    for (const std::string & name : *request.drop_columns) {
        const auto found = info.columns.find(name);
        if (found == info.columns.end()) {
            trace.append_error("Table '{}' does not contain column '{}'.", table.name, name);
            return tl::unexpected(yvo_e_column_not_found);
        }
        message.columns.push_back(static_cast<std::int64_t>(found->second.index));
    }
    return message;
}

// A table keeps a column besides $timestamp, as CREATE TABLE makes none
// without one: a table without columns could take no row (INSERT and the
// push name a column), read none with SELECT *, and show no column to SHOW
// TABLE. Checked for every table before anything is sent.
yvo_error_t keep_a_column(error_trace & trace, const alter_request & request, const table_map & tables)
{
    for (const auto & [table, info] : tables) {
        const auto & columns = info.table_columns.columns;
        const bool every = !columns.empty() && std::ranges::all_of(columns, [&](const auto & column) {
            return std::ranges::find(*request.drop_columns, column.first) != request.drop_columns->end();
        });
        if (!every) continue;
        trace.append_error("Cannot drop every column of table '{}': a table keeps one column besides "
                           "$timestamp. Add another column first, or drop the table.",
                           table.name);
        return yvo_e_invalid_argument;
    }
    return yvo_e_ok;
}

// The values of the dropped columns, erased on every node once the table no
// longer lists the columns: a failure then leaves values that no column
// reads, never a column whose values are gone. A node whose answer was lost
// is asked again; what is still not erased is named node by node.
yvo_error_t erase_dropped_values(const execute_alter & step)
{
    const alter_request & request = step.request;
    // Every table's values are erased, whatever an earlier table met.
    yvo_error_t first = yvo_e_ok;
    for (const auto & [table, info] : *request.tables) {
        const removal_wording wording{
            fmt::format("DROP COLUMN of table '{}', erasing the dropped columns' values", table.name),
            "the values may still be stored there",
            "erased its values",
            "its values are kept, under no column",
            {},
            "The columns are dropped from the table. The statement must not be run again."};
        if (const yvo_error_t code = detail::run_batch_for_table(prepare_delete_columns, step.results.errors,
                                                                 step.client, table, request, &wording);
            code != yvo_e_ok && first == yvo_e_ok)
            first = code;
    }
    return first;
}

// The tables whose time to live the statement set, or may have set, and
// what the move of their rows did: the change stands once the statement's
// transaction commits, and the answer then says what is not known or left
// to move (`known`, empty when it was set and every row moved). A statement
// rolled back leaves the moved rows in buckets its time to live does not
// name.
struct ttl_set_table
{
    std::string name;
    client::ttl_move_result move;
    std::string known;
    // Its answer was lost: the time to live may have been set.
    bool may_have = false;

    bool left_to_move() const noexcept { return !move.finished(); }
};
using ttl_set_tables = std::vector<ttl_set_table>;

bool left_unmoved(const ttl_set_tables & set, const yvo::alias<> & table)
{
    return std::ranges::any_of(
        set, [&](const ttl_set_table & one) { return one.name == table.name && one.left_to_move(); });
}

// The statement's commit was sent and some node has not confirmed it (the
// note before says which, and whether it applies it when it answers): the
// time to live stands once it is applied, with the rows the move left.
void report_unmoved_at_an_unconfirmed_commit(error_trace & trace, const ttl_set_tables & set,
                                             std::int64_t ttl_s)
{
    for (const ttl_set_table & one : set) {
        if (one.may_have) {
            trace.append_error(std::string_view{one.known});
            continue;
        }
        if (!one.left_to_move()) continue;
        trace.append_error("The time to live of table '{}' is {} s once the statement's commit is applied, "
                           "but {}: a write that meets its rows moves them first, and so does ALTER TABLE "
                           "{} SET TTL = {}s alone.",
                           one.name, ttl_s, client::describe_rows_left(one.move), one.name, ttl_s);
    }
}

// The statement failed after the rows of some table were moved, and was
// rolled back with the change of that table's time to live: the failure
// says nothing changed, as for what a reader meets, while the moved rows
// lie in buckets the time to live does not name until a write puts them
// back.
void report_rolled_back_moves(error_trace & trace, const ttl_set_tables & set, std::int64_t ttl_s)
{
    for (const ttl_set_table & one : set) {
        const std::size_t moved = one.move.shards - one.move.left;
        if (moved == 0) continue;
        trace.append_error("The time to live of table '{}' is not changed: the statement was rolled back "
                           "after {} of its {} shards were moved to the buckets {} s names. Every row reads "
                           "as before; a write that meets them moves them back first.",
                           one.name, moved, one.move.shards, ttl_s);
    }
}

// The statement's commit failed once its change of the time to live was
// sent and the rows moved, each move committed by a transaction of its own:
// the failure alone would say that nothing changed, and a run of the
// statement made again by the handle would answer for itself alone.
yvo_error_t report_unconfirmed_ttl(error_trace & trace, const table_map & tables, std::int64_t ttl_s,
                                   yvo_error_t failed, const ttl_set_tables & set)
{
    for (const auto & [table, info] : tables)
        if (left_unmoved(set, table))
            trace.append_error(
                "The time to live of table '{}' may have been set to {} s, but the statement's commit "
                "was not confirmed ({}), and some of its rows still lie in buckets named by an earlier "
                "time to live. Read the table's time to live before running the statement again, "
                "which moves them.",
                table.name, ttl_s, client::error_string(failed));
        else
            trace.append_error(
                "The time to live of table '{}' may have been set to {} s: its rows were moved to "
                "the buckets it names, but the statement's commit was not confirmed ({}). Read the "
                "table's time to live before running the statement again.",
                table.name, ttl_s, client::error_string(failed));
    return yvo_e_partial_failure;
}

yvo_error_t alter_tables(const execute_alter & step, alter_transaction & txn, ttl_set_tables & set_ttl)
{
    const alter_request & request = step.request;
    error_trace & trace = step.results.errors;
    const table_map & tables = *request.tables;

    if (!request.columns.empty())
        for (const auto & [table, info] : tables) {
            const protocol::ts::insert_columns message{client::name_bytes(table.name), request.columns};
            const auto added = [&](const auto & listed) {
                return client::lists_added_columns(listed, request.columns);
            };
            if (const yvo_error_t code = send_alter_message(
                    txn, trace, table, message, alter_change("Adding columns to", table, "added"),
                    "Could not insert columns into table '{}'.", added);
                client::is_failure(code)) {
                if (code == yvo_e_invalid_argument)
                    name_existing_columns(trace, table, info.table_columns, request.columns);
                return code;
            }
        }

    if (request.drop_columns != nullptr && !request.drop_columns->empty()) {
        const auto names = client::make_column_names_buffers(*request.drop_columns, trace.messages);
        if (!names) return names.error();
        if (const yvo_error_t code = keep_a_column(trace, request, tables); client::is_failure(code))
            return code;
        for (const auto & [table, info] : tables) {
            // Only the check here: the values are erased once the columns
            // are gone from the table (erase_dropped_values).
            if (const auto checked = prepare_delete_columns(trace, request, table, info.table_columns);
                !checked)
                return checked.error();
            const protocol::ts::drop_columns message{client::name_bytes(table.name), *names};
            const auto dropped = [&](const auto & listed) {
                return std::ranges::none_of(*request.drop_columns, [&](const std::string & name) {
                    return lists_column(listed, name);
                });
            };
            if (const yvo_error_t code = send_alter_message(
                    txn, trace, table, message, alter_change("Dropping columns of", table, "dropped"),
                    "Could not drop columns of table '{}'.", dropped);
                client::is_failure(code))
                return code;
        }
    }

    if (!request.renamings.empty()) {
        std::vector<protocol::ts::column_rename> renamings;
        renamings.reserve(request.renamings.size());
        for (const client::column_name_pair & pair : request.renamings)
            renamings.push_back({pair.old_name, pair.new_name});
        for (const auto & [table, info] : tables) {
            const protocol::ts::rename_columns message{client::name_bytes(table.name), renamings};
            // Every new name listed, and no old one that is not also new.
            const auto text = [](boost::asio::const_buffer name) {
                return client::definition_name(name.data(), name.size());
            };
            const auto renamed = [&](const auto & listed) {
                return std::ranges::all_of(request.renamings, [&](const client::column_name_pair & pair) {
                    const bool old_reused = std::ranges::any_of(request.renamings, [&](const auto & other) {
                        return text(other.new_name) == text(pair.old_name);
                    });
                    return lists_column(listed, text(pair.new_name)) &&
                           (old_reused || !lists_column(listed, text(pair.old_name)));
                });
            };
            if (const yvo_error_t code = send_alter_message(
                    txn, trace, table, message, alter_change("Renaming columns of", table, "renamed"),
                    "Could not rename columns of table '{}'.", renamed);
                client::is_failure(code))
                return code;
        }
    }

    if (request.ttl != 0)
        for (const auto & [table, info] : tables) {
            client::ttl_move_result move;
            auto set = client::ts_set_ttl(step.client, table, std::chrono::seconds{request.ttl}, &txn, &move);
            // The time to live is set and only the move of the rows stopped
            // partway: the change is the statement's to commit, as the
            // answer will say it stands. (A writer that meets the unfinished
            // move finishes it first, and so does the statement run again.)
            // So is one that may have been set, its answer lost: the node
            // may hold it, and others may have written under the buckets it
            // names since; taken back, the time to live would no longer be
            // the one its unfinished move moves to, and the next move would
            // put those newer rows before the older ones of the buckets it
            // names again.
            if (set.kind == client::outcome_kind::in_part || set.kind == client::outcome_kind::may_have) {
                const bool may_have = set.kind == client::outcome_kind::may_have;
                set_ttl.push_back({table.name, std::move(move), std::move(set.known), may_have});
                continue;
            }
            if (const yvo_error_t code =
                    report_alter_outcome(trace, set, "Could not set the time to live of table '{}'.", table);
                client::is_failure(code))
                return code;
            set_ttl.push_back({table.name, std::move(move), {}});
        }
    return yvo_e_ok;
}

} // namespace

yvo_error_t execute_alter::execute() const
{
    if (request.transaction == nullptr || !is_complete(*request.transaction) || request.tables == nullptr)
        return yvo_e_internal_local;
    const bool drops = request.drop_columns != nullptr && !request.drop_columns->empty();
    if (request.columns.empty() && !drops && request.renamings.empty() && request.ttl == 0) {
        // SET TTL 0s: a time to live of 0 is no change ALTER TABLE makes.
        results.errors.append_error("no columns to add, drop, rename or no ttl");
        for (const auto & [table, info] : *request.tables)
            results.errors.append_error("SET TTL 0s does not remove the time to live of table '{}': "
                                        "yvo_ts_set_ttl(handle, \"{}\", 0) does.",
                                        table.name, table.name);
        return yvo_e_invalid_argument;
    }
    for (const kernel::column_description & column : request.columns)
        check_created_column_name(client::definition_name(column.name.data(), column.name.size()));
    for (const client::column_name_pair & pair : request.renamings)
        check_created_column_name(client::definition_name(pair.new_name.data(), pair.new_name.size()));
    alter_transaction txn{client, *request.transaction};
    ttl_set_tables set_ttl;
    const yvo_error_t altered = alter_tables(*this, txn, set_ttl);
    // Any other failure rolls the statement back, with the time to live of
    // every table it set, moved or not.
    const yvo_error_t code = close_statement_transaction(txn, altered, results.errors);
    if (client::is_failure(altered)) {
        report_rolled_back_moves(results.errors, set_ttl, request.ttl);
        return code;
    }
    if (request.ttl != 0 && altered == yvo_e_ok && client::is_failure(code) &&
        code != yvo_e_partial_failure && code != yvo_e_transaction_partial_failure)
        return report_unconfirmed_ttl(results.errors, *request.tables, request.ttl, code, set_ttl);
    if (code == yvo_e_transaction_partial_failure)
        report_unmoved_at_an_unconfirmed_commit(results.errors, set_ttl, request.ttl);
    if (code != yvo_e_ok) return code;
    // The columns a DROP took away are erased whatever the move left.
    const yvo_error_t erased = drops ? erase_dropped_values(*this) : yvo_e_ok;
    bool left = false;
    for (const ttl_set_table & one : set_ttl) {
        if (one.known.empty()) continue;
        results.errors.append_error(std::string_view{one.known});
        left = true;
    }
    return left ? yvo_e_partial_failure : erased;
}

} // namespace yvo::query
