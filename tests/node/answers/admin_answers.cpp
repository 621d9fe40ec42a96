// Cluster, node and user administration, answered from the node's admin
// store. Every control message is logged with the client id of its
// envelope. The node's plain choices: the maintenance commands (trim,
// compaction, synchronisation, options, user configuration) change nothing
// but the log; a range update stops or restarts migration and replication,
// which the node only notes (admin_store::migration_stopped); a purge erases every entry the node keeps, the
// tables too, and keeps its users and its backup count; the progress figures are what the test set in the
// store; an entry trim reports the entry's stored size as the bytes trimmed and keeps the entry; a user list
// names the node's users in name order, the public key as stored, only those asked for when names are given
// (an unknown name is left out).

#include "client/admin/user_list.hpp"
#include "errors/map_error.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/status_snapshot.hpp"
#include "records/entries/uid.hpp"
#include "serialization/protocol/control/admin_messages.hpp"
#include "serialization/protocol/control/users_info.hpp"

#include <yvo/error.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yvo::test_node {

namespace {

namespace control = protocol::control;

admin_store & admin_of(answer_context & context)
{
    return context.data.admin.at(context.node);
}

// Logs the message; false when the node's failing-message switch refuses
// it (the reply then carries that failure).
bool log_control(const chord::chord_carrier_request & request, answer_context & context,
                 chord::chord_carrier_reply & reply)
{
    admin_of(context).with_contents([&](admin_store::contents & store) {
        store.log.push_back({carried_message_number(request), request.request_id,
                             std::string{reinterpret_cast<const char *>(request.payload.data),
                                         static_cast<std::size_t>(request.payload.size)}});
    });
    const node_faults & faults = context.faults;
    if (faults.failing_message == 0 || faults.failing_message != carried_message_number(request)) return true;
    reply.result.error = faults.failing_message_status;
    return false;
}

// The wrong-client-id switch, counted per answer.
void echo_client_id(answer_context & context, chord::chord_carrier_reply & reply)
{
    if (auto & times = context.faults.wrong_client_id_times; times != 0) {
        --times;
        reply.request_id += 100;
    }
}

// A command that the node only logs.
void serve_logged_command(const chord::chord_carrier_request & request, answer_context & context,
                          chord::chord_carrier_reply & reply)
{
    log_control(request, context, reply);
    echo_client_id(context, reply);
}

// Every entry the node keeps goes: single entries, tags and their links,
// symbol tables, the tables with their buckets, pushed rows and raw chunks.
// The users and their rights are the node's configuration, not entries, and
// its backups' record (backup_store.hpp) is its own.
void purge_node(answer_context & context)
{
    context.entries().with_contents([](entry_store::contents & store) { store.entries.clear(); });
    context.data.raw_tables.at(context.node).with_contents([](raw_table_store::contents & store) {
        store.chunks.clear();
    });
    context.data.pushes.at(context.node).remove_entries_with_affix("", false, context.data.snapshots);
    context.data.tables.purge(context.node);
}

void serve_range_updater(const chord::chord_carrier_request & request, answer_context & context,
                         chord::chord_carrier_reply & reply)
{
    if (!log_control(request, context, reply)) return;
    control::range_updater message;
    if (!decode_or_refuse(request, message, reply)) return;
    admin_of(context).with_contents(
        [&](admin_store::contents & store) { store.migration_stopped = message.stop; });
    echo_client_id(context, reply);
}

void serve_purge_all(const chord::chord_carrier_request & request, answer_context & context,
                     chord::chord_carrier_reply & reply)
{
    if (log_control(request, context, reply)) purge_node(context);
    echo_client_id(context, reply);
}

template <std::uint64_t admin_store::progress_figures::*figure>
void serve_progress(const chord::chord_carrier_request & request, answer_context & context,
                    chord::chord_carrier_reply & reply)
{
    if (log_control(request, context, reply))
        reply.result.value = admin_of(context).with_contents(
            [](admin_store::contents & store) { return store.progress.*figure; });
    echo_client_id(context, reply);
}

yvo_error_t apply_user_management(const control::user_management & message, admin_store::contents & store,
                                  const std::map<std::string, admin_store::user> & configured)
{
    auto & users = store.users;
    switch (message.action) {
    case 1: {
        if (message.user_names.size() != 1) return yvo_e_invalid_argument;
        const auto & name = message.user_names.front();
        // The node's configuration holds its own users: a name it lists is
        // taken, as a listed user's is, so that nobody's login or session
        // turns into another user's.
        if (users.contains(name) || configured.contains(name)) return yvo_e_alias_already_exists;
        // A user asked for without a uid gets one no user holds, so that a
        // uid is one user's in every access-control list (one a dropped
        // user held may come again, with the grants kept for it, which
        // request_rights.cpp lets only a superuser or a holder of those
        // grants give). Two users of one uid would share every grant.
        const std::optional<auth::uid_t> uid = new_user_uid(store, configured, message.uid);
        if (!uid) return yvo_e_invalid_argument;
        if (uid_is_held(store, configured, *uid)) return yvo_e_alias_already_exists;
        users[name] = {*uid, message.disabled.value_or(false), message.superuser.value_or(false),
                       message.privileges, message.public_key};
        return yvo_e_ok;
    }
    case 2:
        for (const auto & name : message.user_names)
            if (!users.contains(name)) return yvo_e_alias_not_found;
        for (const auto & name : message.user_names)
            users.erase(name);
        return yvo_e_ok;
    case 3:
    case 4:
    case 5:
        for (const auto & name : message.user_names)
            if (!users.contains(name)) return yvo_e_alias_not_found;
        for (const auto & name : message.user_names) {
            auto & changed = users[name];
            if (message.action == 3) changed.privileges |= message.privileges;
            if (message.action == 4) changed.privileges &= ~message.privileges;
            if (message.action == 5) changed.privileges = message.privileges;
            if (message.disabled) changed.disabled = *message.disabled;
            if (message.superuser) changed.superuser = *message.superuser;
        }
        return yvo_e_ok;
    default:
        return yvo_e_invalid_argument;
    }
}

void serve_user_management(const chord::chord_carrier_request & request, answer_context & context,
                           chord::chord_carrier_reply & reply)
{
    if (!log_control(request, context, reply)) return;
    control::user_management message;
    if (!decode_or_refuse(request, message, reply)) return;
    const yvo_error_t outcome = admin_of(context).with_contents([&](admin_store::contents & store) {
        return apply_user_management(message, store, context.data.configured_users);
    });
    reply.result.error = client::map_error(outcome);
    echo_client_id(context, reply);
}

void serve_users_info(const chord::chord_carrier_request & request, answer_context & context,
                      chord::chord_carrier_reply & reply)
{
    if (!log_control(request, context, reply)) return;
    control::get_users_info message;
    if (!decode_or_refuse(request, message, reply)) return;
    std::vector<auth::json_user_public_info> listed;
    admin_of(context).with_contents([&](admin_store::contents & store) {
        for (const auto & [name, user] : store.users) {
            if (!message.user_names.empty() && std::find(message.user_names.begin(), message.user_names.end(),
                                                         name) == message.user_names.end())
                continue;
            listed.push_back({user.uid, name, user.superuser, user.disabled, auth::privilege{user.privileges},
                              user.public_key});
        }
    });
    context.content = client::encode_user_list(listed);
    echo_client_id(context, reply);
}

void serve_status(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    if (!log_control(request, context, reply)) return;
    if (context.faults.canned_status) {
        context.content = *context.faults.canned_status;
    } else {
        context.content = status_snapshot_bytes(context);
    }
    echo_client_id(context, reply);
}

void serve_interrupt(const chord::chord_carrier_request & request, answer_context & context,
                     chord::chord_carrier_reply & reply)
{
    if (!log_control(request, context, reply)) return;
    control::interrupt_partition message;
    if (!decode_or_refuse(request, message, reply)) return;
    admin_of(context).with_contents([&](admin_store::contents & store) {
        store.interrupts.emplace_back(message.partition, message.argument);
    });
    echo_client_id(context, reply);
}

void serve_trim_entry(const chord::chord_carrier_request & request, answer_context & context,
                      chord::chord_carrier_reply & reply)
{
    if (!log_control(request, context, reply)) return;
    protocol::common::trim_entry message;
    if (!decode_or_refuse(request, message, reply)) return;
    const auto size = context.entries().with_contents([&](entry_store::contents & store) -> std::int64_t {
        const auto found = store.entries.find(
            std::string{static_cast<const char *>(message.name.data()), message.name.size()});
        return found == store.entries.end() ? -1 : static_cast<std::int64_t>(found->second.bytes.size());
    });
    if (size < 0)
        reply.result.error = client::map_error(yvo_e_alias_not_found);
    else
        reply.result.value = static_cast<std::uint64_t>(size);
}

} // namespace

void add_admin_answers(answer_table & table)
{
    for (const std::uint16_t command :
         {control::trim_all::number, control::purge_cache::number, control::persistence_option::number,
          control::compact::number, control::user_config::number, control::compact_abort::number,
          control::sync_with_master::number, control::background_trim_abort::number,
          control::set_system_option::number})
        table.add(command, with_content_faults<serve_logged_command>);
    table.add(control::purge_all::number, with_content_faults<serve_purge_all>);
    table.add(control::range_updater::number, with_content_faults<serve_range_updater>);
    table.add(control::background_trim_progress::number,
              with_content_faults<serve_progress<&admin_store::progress_figures::trim>>);
    table.add(control::compact_progress::number,
              with_content_faults<serve_progress<&admin_store::progress_figures::compact>>);
    table.add(control::sync_with_master_progress::number,
              with_content_faults<serve_progress<&admin_store::progress_figures::sync>>);
    table.add(control::user_management::number, with_content_faults<serve_user_management>);
    table.add(control::status::number, with_content_faults<serve_status>);
    table.add(control::get_users_info::number, with_content_faults<serve_users_info>);
    table.add(control::interrupt_partition::number, with_content_faults<serve_interrupt>);
    table.add(protocol::common::trim_entry::number, with_content_faults<serve_trim_entry>);
}

} // namespace yvo::test_node
