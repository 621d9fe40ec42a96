#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "client/tables/update_where_message.hpp"
#include "errors/map_error.hpp"
#include "language/parse/expression_walk.hpp"
#include "node/answers/alias_text.hpp"
#include "node/answers/row_change_requests.hpp"
#include "node/answers/row_conditions.hpp"
#include "node/answers/table_switches.hpp"
#include "node/stores/entry_store.hpp"
#include "node/wire_bytes.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/decode_payload.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// The maintenance family: the removal and update of a table's rows, the
// trim and repair of its stored data over time ranges, the deletion of its
// columns' data and its analysis. Removals and updates change the rows the
// node stores from pushes and answer the rows changed per shard entry; a
// trim gives back the room removed rows and replaced values left, and
// answers how many entries and bytes; a column deletion forgets the
// columns' values. Repair and analysis change nothing. Every request is recorded; a test may set what a node
// answers (for checking the client's folding) and which tables it refuses.

namespace yvo::test_node {
namespace {

// A test's content for the message, when it set one, in place of the
// node's own `content`; the reply's internal client ID likewise.
void send_maintenance_reply(answer_context & context, chord::chord_carrier_reply & reply,
                            std::uint16_t number, const std::string & content)
{
    const auto & store = context.data.maintenance;
    context.content = store.reply(context.node, number, content);
    reply.result.content = boost::asio::const_buffer{context.content.data(), context.content.size()};
    if (const auto id = store.reply_id(context.node)) reply.request_id = *id;
}

// The ring-wide message a request carries whole; nothing, and the request
// refused, otherwise.
template <typename Message>
std::optional<Message> decoded_message(const chord::chord_carrier_request & request,
                                       chord::chord_carrier_reply & reply)
{
    Message message;
    serialization::read_view payload{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    if (!protocol::decode_payload(payload, message)) return message;
    refuse_table_request(reply, yvo_e_invalid_argument);
    return std::nullopt;
}

void serve_counters_of_repair(const chord::chord_carrier_request & request, answer_context & context,
                              chord::chord_carrier_reply & reply)
{
    if (decoded_message<protocol::ts::repair>(request, reply))
        send_maintenance_reply(context, reply, protocol::ts::repair::number, std::string(6, '\0'));
}

// The entries this node trimmed of the table and the bytes they gave back.
void serve_trim(const chord::chord_carrier_request & request, answer_context & context,
                chord::chord_carrier_reply & reply)
{
    const auto message = decoded_message<protocol::ts::trim>(request, reply);
    if (!message) return;
    const auto shard_ms =
        static_cast<std::int64_t>(std::min<std::uint64_t>(message->info.shard_size, INT64_MAX));
    const auto trimmed =
        context.data.pushes.at(context.node).trim(alias_text(message->table), message->ranges, shard_ms);
    send_maintenance_reply(context, reply, protocol::ts::trim::number,
                           varint(trimmed.entries) + varint(trimmed.bytes));
}

// The table a ring-wide request names, without its zero; nullopt when the
// payload does not start with a header and a byte string.
std::optional<std::string> named_table(const chord::chord_carrier_request & request)
{
    serialization::read_view payload{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    protocol::payload_header header;
    boost::asio::const_buffer table;
    if (serialization::decode(payload, header) || serialization::decode(payload, table)) return std::nullopt;
    std::string name{static_cast<const char *>(table.data()), table.size()};
    if (!name.empty() && name.back() == '\0') name.pop_back();
    return name;
}

std::string carried_payload(const chord::chord_carrier_request & request)
{
    return {reinterpret_cast<const char *>(request.payload.data),
            static_cast<std::size_t>(request.payload.size)};
}

// The count map of a reply: per shard entry, its name and its rows changed.
std::string changed_entries(const changed_rows & rows)
{
    std::string content = varint(rows.size());
    for (const auto & [entry, count] : rows)
        content += varint(entry.size()) + entry + varint(count);
    return content;
}

// The rows the change reaches on this node. A stamped update is a write of
// the statement's transaction: it waits for the commit of each entry it
// changes (which the reply names), as a push does; removals take effect at
// once (DELETE runs no transaction). What the node cannot compute (a value
// from the row, a condition its evaluator does not read) is refused where it
// holds rows in the ranges; where it holds none, it changes nothing and says
// so.
tl::expected<changed_rows, yvo_error_t> change_rows(const chord::chord_carrier_request & request,
                                                    answer_context & context,
                                                    const row_change_request & change)
{
    auto & pushes = context.data.pushes.at(context.node);
    const bool update = change.message == protocol::ts::update_where::number;
    const auto selected = row_change_predicate(change);
    using assigned_cells = tl::expected<std::vector<row_update::assignment>, yvo_error_t>;
    auto assignments = update ? row_assignments(change) : assigned_cells{};
    if (!assignments && assignments.error() != yvo_e_not_implemented)
        return tl::unexpected(assignments.error());
    if (!selected || !assignments) {
        if (pushes.holds_rows(change.table, change.ranges)) return tl::unexpected(yvo_e_not_implemented);
        return changed_rows{};
    }
    const bool stamped = !(request.uuid == yvo::uuid{});
    const std::string key = stamped ? transaction_key(request.uuid) : std::string{};
    // A removal is refused as a conflict, nothing removed, while another
    // transaction moves the table's rows here, or while a commit into an
    // entry it meets is not yet written on every node, as a cluster node
    // refuses a change of what a transaction locked: the client asks again
    // once the move ended or the commit stands.
    const auto removed = [](std::optional<changed_rows> rows) -> tl::expected<changed_rows, yvo_error_t> {
        if (!rows) return tl::unexpected(yvo_e_conflict);
        return std::move(*rows);
    };
    switch (change.message) {
    case protocol::ts::delete_where_duplicate::number: {
        std::vector<std::string> columns;
        for (const auto & [index, name] : change.duplicate_columns)
            columns.push_back(name);
        return removed(pushes.erase_duplicates(change.table, change.ranges, columns, *selected, key,
                                               context.data.snapshots));
    }
    case protocol::ts::update_where::number: {
        // A transaction that empties an entry of the table holds it: the
        // update is asked again once it ended.
        if (stamped && pushes.emptied_elsewhere(change.table, key)) return tl::unexpected(yvo_e_conflict);
        auto changed = pushes.update(key,
                                     std::make_shared<const row_update>(row_update{
                                         change.table, change.ranges, *selected, std::move(*assignments)}),
                                     context.data.snapshots);
        if (stamped && changed && !changed->empty())
            context.entries().with_contents(
                [&](entry_store::contents & contents) { contents.open.insert(key); });
        return removed(std::move(changed));
    }
    default:
        return removed(
            pushes.erase_rows(change.table, change.ranges, *selected, key, context.data.snapshots));
    }
}

void add_column_names(const query::conditional_expression & node, std::set<std::string> & names)
{
    if (const auto * column = std::get_if<query::identifier>(&node.base())) {
        names.insert(column->name);
        return;
    }
    query::for_each_operand(
        node, [&](const query::conditional_expression & operand) { add_column_names(operand, names); });
}

// Whether the change names a column (in its condition or among the columns
// duplicates repeat) that the table listed when the client read its
// definition, as the request's description says, and lists no more: renamed
// or dropped since. Its cells would read as NULL in every row, so that
// `c IS NULL` held for all of them; such a change is refused, as a read of
// such a column is. A name the description does not list either is the
// client's own choice (a column of another table of the statement).
bool names_a_column_gone(const row_change_request & change, const table_store & tables)
{
    const auto definition = tables.find(change.table);
    if (!definition) return false;
    std::set<std::string> names;
    add_column_names(change.where, names);
    for (const auto & [index, name] : change.duplicate_columns)
        names.insert(name);
    return std::ranges::any_of(names, [&](const std::string & name) {
        return change.info.columns.contains(name) &&
               std::ranges::none_of(definition->columns, [&](const auto & c) { return c.name == name; });
    });
}

void serve_row_change(const chord::chord_carrier_request & request, answer_context & context,
                      chord::chord_carrier_reply & reply)
{
    row_change_request change;
    if (!decode_row_change(request, change)) return refuse_table_request(reply, yvo_e_invalid_argument);
    auto & store = context.data.maintenance;
    if (context.data.keeps_requests)
        store.record(
            {context.node, change.message, change.table, request.request_id, carried_payload(request)});
    if (const auto status = store.table_status(change.table); status.failed()) {
        reply.result.error = status;
        return;
    }
    if (names_a_column_gone(change, context.data.tables))
        return refuse_table_request(reply, yvo_e_column_not_found);
    const auto changed = change_rows(request, context, change);
    if (!changed) return refuse_table_request(reply, changed.error());
    send_maintenance_reply(context, reply, change.message, changed_entries(*changed));
}

// The deletion of columns' data (ALTER TABLE sends it to every node before
// it drops the columns): this node forgets the values of the columns the
// message names by index, in every shard of the table it keeps, so that a
// column added later under one of the names starts empty. An analysis
// changes nothing. Both answer one changed entry named after the table.
void serve_table_change(const chord::chord_carrier_request & request, answer_context & context,
                        chord::chord_carrier_reply & reply)
{
    const auto table = named_table(request);
    if (!table) {
        reply.result.error = client::map_error(yvo_e_invalid_argument);
        return;
    }
    const std::uint16_t number = carried_message_number(request);
    auto & store = context.data.maintenance;
    if (context.data.keeps_requests)
        store.record({context.node, number, *table, request.request_id, carried_payload(request)});
    if (const auto status = store.table_status(*table); status.failed()) {
        reply.result.error = status;
        return;
    }
    if (number == protocol::ts::delete_columns::number) {
        const auto deletion = decoded_message<protocol::ts::delete_columns>(request, reply);
        if (!deletion) return;
        std::vector<std::string> names;
        for (const auto & [name, column] : deletion->info.columns)
            if (std::ranges::find(deletion->columns, static_cast<std::int64_t>(column.index)) !=
                deletion->columns.end())
                names.push_back(name);
        context.data.pushes.at(context.node).erase_columns(*table, names);
    }
    // An analysis that found no broken shard; a column deletion that
    // changed one entry, named after the table.
    send_maintenance_reply(context, reply, number,
                           number == protocol::ts::analyze::number ? std::string(1, '\0')
                                                                   : changed_entries({{*table, 1}}));
}

// The column drops and renamings of ALTER TABLE change the stored table's
// columns (all or none of them); they follow the deletion of the columns'
// data served above.
void serve_drop_columns(const chord::chord_carrier_request & request, answer_context & context,
                        chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::drop_columns message;
    if (!decode_carried(request, message)) return refuse_table_request(reply, yvo_e_invalid_argument);
    const std::string table = alias_text(message.table);
    if (context.data.keeps_requests)
        context.data.maintenance.record({context.node, protocol::ts::drop_columns::number, table,
                                         request.request_id, carried_payload(request)});
    bool missing = false;
    const bool found = context.data.tables.alter(
        table,
        [&](table_store::definition & definition) {
            for (const auto & dropped : message.columns) {
                const auto name = alias_text(dropped);
                if (std::ranges::none_of(definition.columns, [&](const auto & c) { return c.name == name; }))
                    missing = true;
            }
            if (missing) return;
            for (const auto & dropped : message.columns)
                std::erase_if(definition.columns,
                              [&](const auto & c) { return c.name == alias_text(dropped); });
        },
        sending_transaction_key(request.uuid));
    if (!found) return refuse_table_request(reply, yvo_e_alias_not_found);
    if (missing) refuse_table_request(reply, yvo_e_column_not_found);
}

void serve_rename_columns(const chord::chord_carrier_request & request, answer_context & context,
                          chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::rename_columns message;
    if (!decode_carried(request, message)) return refuse_table_request(reply, yvo_e_invalid_argument);
    bool missing = false;
    bool taken = false;
    const std::string transaction = sending_transaction_key(request.uuid);
    const bool found = context.data.tables.alter(
        alias_text(message.table),
        [&](table_store::definition & definition) {
            const auto column_named = [&](const std::string & name) {
                return std::ranges::find_if(definition.columns,
                                            [&](const auto & c) { return c.name == name; });
            };
            for (const auto & renaming : message.columns)
                if (column_named(alias_text(renaming.old_name)) == definition.columns.end()) missing = true;
            if (missing) return;
            // A new name that a column holds, the renamed one's own
            // included, or that two renamings give, would leave the table
            // two columns of one name, whose values the rows then mix: it
            // is refused, as ADD refuses a name the table has.
            std::set<std::string> new_names;
            for (const auto & renaming : message.columns)
                if (column_named(alias_text(renaming.new_name)) != definition.columns.end() ||
                    !new_names.insert(alias_text(renaming.new_name)).second)
                    taken = true;
            if (taken) return;
            for (const auto & renaming : message.columns)
                column_named(alias_text(renaming.old_name))->name = alias_text(renaming.new_name);
        },
        transaction);
    if (!found) return refuse_table_request(reply, yvo_e_alias_not_found);
    if (missing) return refuse_table_request(reply, yvo_e_column_not_found);
    if (taken) return refuse_table_request(reply, yvo_e_invalid_argument);
    // The values go with their column, on every node that keeps rows of the
    // table.
    const std::string table = alias_text(message.table);
    std::vector<std::pair<std::string, std::string>> renamings;
    for (const auto & renaming : message.columns)
        renamings.emplace_back(alias_text(renaming.old_name), alias_text(renaming.new_name));
    for (auto & pushes : context.data.pushes)
        for (const auto & [from, to] : renamings)
            pushes.rename_column(table, from, to);
    context.data.tables.note_renamings(table, transaction, std::move(renamings));
}

} // namespace

void add_maintenance_answers(answer_table & table)
{
    table.add(protocol::ts::drop_columns::number, serve_drop_columns);
    table.add(protocol::ts::rename_columns::number, serve_rename_columns);
    namespace ts = protocol::ts;
    for (const std::uint16_t number : {ts::delete_where::number, ts::update_where::number,
                                       ts::delete_range::number, ts::delete_where_duplicate::number})
        table.add(number, with_content_faults<serve_row_change>, answer_scope::beside_others);
    for (const std::uint16_t number : {ts::analyze::number, ts::delete_columns::number})
        table.add(number, with_content_faults<serve_table_change>);
    table.add(ts::trim::number, with_content_faults<serve_trim>);
    table.add(ts::repair::number, with_content_faults<serve_counters_of_repair>);
}

} // namespace yvo::test_node
