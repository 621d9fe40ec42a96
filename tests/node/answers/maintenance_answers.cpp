#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "client/tables/update_where_message.hpp"
#include "errors/map_error.hpp"
#include "node/answers/alias_text.hpp"
#include "node/answers/table_switches.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/decode_payload.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <algorithm>
#include <optional>
#include <string>

// The maintenance family: trim and repair of a table's stored data over a
// time range, the removal and update of its rows, the deletion of its
// columns' data and its analysis. A node changes nothing; it answers what a
// test set (zero counters, an empty analysis, or one changed entry named
// after the table otherwise) so that the client's folding can be checked,
// and records what it was sent.

namespace yvo::test_node {
namespace {

template <typename Message, std::size_t Counters>
void serve_counters(const chord::chord_carrier_request & request, answer_context & context,
                    chord::chord_carrier_reply & reply)
{
    Message message;
    serialization::read_view payload{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    if (protocol::decode_payload(payload, message)) {
        reply.result.error = client::map_error(yvo_e_invalid_argument);
        return;
    }
    context.content = context.data.maintenance.reply(Message::number, std::string(Counters, '\0'));
    reply.result.content = boost::asio::const_buffer{context.content.data(), context.content.size()};
    if (const auto id = context.data.maintenance.reply_id(context.node)) reply.request_id = *id;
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
    return {reinterpret_cast<const char *>(request.payload.data), static_cast<std::size_t>(request.payload.size)};
}

// One changed entry, named after the table, with one row.
std::string one_changed_entry(const std::string & table)
{
    std::string content;
    content.push_back('\x01');
    content.push_back(static_cast<char>(table.size()));
    content += table;
    content.push_back('\x01');
    return content;
}

// Row removal and update, column deletion, analysis: the payload is only
// read as far as the table it names.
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
    store.record({context.node, number, *table, request.request_id,
                  carried_payload(request)});
    if (const auto status = store.table_status(*table); status.failed()) {
        reply.result.error = status;
        return;
    }
    const std::string fallback = number == protocol::ts::analyze::number ? std::string(1, '\0') : one_changed_entry(*table);
    context.content = store.reply(context.node, number, fallback);
    reply.result.content = boost::asio::const_buffer{context.content.data(), context.content.size()};
    if (const auto id = store.reply_id(context.node)) reply.request_id = *id;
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
    context.data.maintenance.record({context.node, protocol::ts::drop_columns::number, table, request.request_id,
                                     carried_payload(request)});
    bool missing = false;
    const bool found = context.data.tables.alter(table, [&](table_store::definition & definition) {
        for (const auto & dropped : message.columns) {
            const auto name = alias_text(dropped);
            if (std::ranges::none_of(definition.columns, [&](const auto & c) { return c.name == name; })) missing = true;
        }
        if (missing) return;
        for (const auto & dropped : message.columns)
            std::erase_if(definition.columns, [&](const auto & c) { return c.name == alias_text(dropped); });
    });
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
    const bool found = context.data.tables.alter(alias_text(message.table), [&](table_store::definition & definition) {
        const auto column_named = [&](const std::string & name) {
            return std::ranges::find_if(definition.columns, [&](const auto & c) { return c.name == name; });
        };
        for (const auto & renaming : message.columns)
            if (column_named(alias_text(renaming.old_name)) == definition.columns.end()) missing = true;
        if (missing) return;
        for (const auto & renaming : message.columns)
            column_named(alias_text(renaming.old_name))->name = alias_text(renaming.new_name);
    });
    if (!found) return refuse_table_request(reply, yvo_e_alias_not_found);
    if (missing) refuse_table_request(reply, yvo_e_column_not_found);
}

} // namespace

void add_maintenance_answers(answer_table & table)
{
    table.add(protocol::ts::drop_columns::number, serve_drop_columns);
    table.add(protocol::ts::rename_columns::number, serve_rename_columns);
    namespace ts = protocol::ts;
    for (const std::uint16_t number : {ts::delete_where::number, ts::update_where::number, ts::delete_range::number,
                                       ts::delete_where_duplicate::number, ts::analyze::number,
                                       ts::delete_columns::number})
        table.add(number, with_content_faults<serve_table_change>);
    table.add(protocol::ts::trim::number, with_content_faults<serve_counters<protocol::ts::trim, 2>>);
    table.add(protocol::ts::repair::number, with_content_faults<serve_counters<protocol::ts::repair, 6>>);
}

} // namespace yvo::test_node
