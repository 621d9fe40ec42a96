#include "soak/read_back.hpp"

#include "node/stores/stores.hpp"
#include "soak/entry_read_back.hpp"
#include "soak/expiry_operations.hpp"
#include "soak/handle_security.hpp"
#include "soak/table_call_operations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace yvo::soak {

namespace {

struct fresh_handle
{
    yvo_handle_t handle = nullptr;
    fresh_handle(const std::string & uri, int timeout_ms)
    {
        yvo_open(&handle, yvo_p_tcp);
        yvo_option_set_timeout(handle, timeout_ms);
        secure_handle(handle);
        yvo_connect(handle, uri.c_str());
    }
    ~fresh_handle() { yvo_close(handle); }
    fresh_handle(const fresh_handle &) = delete;
    fresh_handle & operator=(const fresh_handle &) = delete;
};

// The table as the cluster holds it; the answer that stopped the read, when
// one did.
std::optional<answer> read_table(yvo_handle_t handle, const std::string & name, seen_table & seen)
{
    yvo_ts_column_info_t * columns = nullptr;
    std::uint64_t count = 0;
    note_call("read back: the columns of " + name);
    const auto listed =
        timed_call(handle, [&] { return yvo_ts_list_columns(handle, name.c_str(), &columns, &count); });
    if (listed.code == yvo_e_alias_not_found) {
        seen = {};
        return std::nullopt;
    }
    if (listed.code != yvo_e_ok) return listed;
    seen = {};
    seen.exists = true;
    seen.columns_listed = true;
    for (std::uint64_t c = 0; c < count; ++c) {
        const std::string column = columns[c].name;
        if (column != "v" && column != "u") seen.added_columns.push_back(column);
    }
    yvo_release(handle, columns);
    const auto read =
        timed_query(handle, fmt::format("SELECT $timestamp, v, u FROM {}", name),
                    [&](const yvo_query_result_t & result) { seen.rows = result_rows(result).rows; });
    if (read.code != yvo_e_ok) return read;
    return std::nullopt;
}

// The users some node registered; `everywhere` receives those every node did.
std::set<std::string> registered_users(test_node::cluster & nodes, std::vector<std::string> & problems,
                                       const table_model & model, std::set<std::string> & everywhere)
{
    std::vector<std::set<std::string>> per_node(nodes.size());
    nodes.change_stores([&](test_node::stores & data) {
        for (std::size_t n = 0; n < nodes.size(); ++n)
            data.admin[n].with_contents([&](test_node::admin_store::contents & c) {
                for (const auto & [name, user] : c.users)
                    if (name.starts_with("su")) per_node[n].insert(name);
            });
    });
    std::set<std::string> all;
    for (const auto & users : per_node)
        all.insert(users.begin(), users.end());
    for (const auto & name : all)
        if (std::ranges::all_of(per_node, [&](const auto & users) { return users.contains(name); }))
            everywhere.insert(name);
    for (const auto & name : all) {
        const auto found = model.users().find(name);
        const auto state = found == model.users().end() ? presence::absent : found->second;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const bool has = per_node[n].contains(name);
            if (has && state == presence::absent)
                problems.push_back(
                    fmt::format("user {}: registered on node {}; the model has it absent", name, n));
            if (!has && state == presence::present)
                problems.push_back(
                    fmt::format("user {}: missing on node {}; the model has it present", name, n));
        }
    }
    for (const auto & [name, state] : model.users())
        if (state == presence::present && !all.contains(name))
            problems.push_back(fmt::format("user {}: registered on no node; the model has it present", name));
    return all;
}

// The uid of every user that every node holds under the same uid, which no
// other user holds on any node. An access list names users by uid, and a
// uid freed by a DROP USER is given to the next user made: a pair whose uid
// was another user's is not checked.
std::map<std::string, std::uint32_t> user_ids(test_node::cluster & nodes)
{
    std::map<std::string, std::set<std::uint32_t>> uids_of;
    std::map<std::uint32_t, std::set<std::string>> names_of;
    std::map<std::string, std::size_t> held_by;
    nodes.change_stores([&](test_node::stores & data) {
        for (std::size_t n = 0; n < nodes.size(); ++n)
            data.admin[n].with_contents([&](test_node::admin_store::contents & c) {
                for (const auto & [name, user] : c.users) {
                    uids_of[name].insert(user.uid);
                    names_of[user.uid].insert(name);
                    ++held_by[name];
                }
            });
    });
    std::map<std::string, std::uint32_t> out;
    for (const auto & [name, uids] : uids_of)
        if (uids.size() == 1 && held_by[name] == nodes.size() && names_of[*uids.begin()].size() == 1)
            out[name] = *uids.begin();
    return out;
}

// The grants the model knows, of tables and users it has present, against
// SHOW GRANTS on a fresh handle: SELECT and INSERT (6) held, or neither.
// `settled` receives what was read where the model left a choice.
void compare_grants(soak_context & context, yvo_handle_t reader, std::vector<std::string> & problems,
                    std::vector<std::pair<table_model::grant_key, bool>> & settled)
{
    const auto ids = user_ids(context.nodes);
    std::map<std::string, std::map<std::int64_t, std::int64_t>> privileges_by_table;
    for (const auto & [key, state] : context.model.grants()) {
        const auto & [table, user] = key;
        const auto found_table = context.model.tables().find(table);
        const auto found_user = context.model.users().find(user);
        if (found_table == context.model.tables().end() ||
            found_table->second.existence != presence::present || found_user == context.model.users().end() ||
            found_user->second != presence::present || !ids.contains(user))
            continue;
        if (!privileges_by_table.contains(table)) {
            auto & privileges = privileges_by_table[table];
            const auto read = timed_query(
                reader, fmt::format("SHOW GRANTS ON {}", table), [&](const yvo_query_result_t & r) {
                    for (std::size_t row = 0; row < r.row_count && r.column_count >= 3; ++row)
                        if (r.rows[row][1].type == yvo_query_result_int64 &&
                            r.rows[row][2].type == yvo_query_result_int64)
                            privileges[static_cast<std::int64_t>(r.rows[row][1].payload[0])] =
                                static_cast<std::int64_t>(r.rows[row][2].payload[0]);
                });
            if (read.code != yvo_e_ok) {
                problems.push_back(fmt::format("table {}: SHOW GRANTS failed: 0x{:08X} \"{}\"", table,
                                               read.code, read.message));
                continue;
            }
        }
        const auto & privileges = privileges_by_table[table];
        const auto held_at = privileges.find(ids.at(user));
        const std::int64_t held = held_at == privileges.end() ? 0 : held_at->second & 6;
        if (held != 0 && held != 6)
            problems.push_back(
                fmt::format("table {}, user {}: holds {} of SELECT, INSERT", table, user, held));
        if (state == presence::present && held != 6)
            problems.push_back(
                fmt::format("table {}, user {}: the GRANT the model has applied is not held", table, user));
        if (state == presence::absent && held != 0)
            problems.push_back(
                fmt::format("table {}, user {}: holds privileges the model has revoked", table, user));
        settled.emplace_back(key, held == 6);
    }
}

// The tags the model has a table made WITH TAGS carry, against the tags it
// carries now: every one but those its answer named as missing.
void compare_tags(yvo_handle_t reader, const std::string & name, const model_table & table,
                  std::vector<std::string> & problems)
{
    const char ** tags = nullptr;
    std::size_t count = 0;
    note_call("read back: the tags of " + name);
    const auto read = timed_call(reader, [&] { return yvo_get_tags(reader, name.c_str(), &tags, &count); });
    if (read.code != yvo_e_ok) {
        problems.push_back(
            fmt::format("table {}: its tags cannot be read: 0x{:08X} \"{}\"", name, read.code, read.message));
        return;
    }
    std::set<std::string> carried;
    for (std::size_t k = 0; k < count; ++k)
        carried.insert(tags[k]);
    yvo_release(reader, tags);
    for (const auto & tag : table.tags)
        if (!carried.contains(tag) && !table.tags_named_missing.contains(tag))
            problems.push_back(fmt::format(
                "table {}: lacks tag {}, which its creation WITH TAGS gave it without naming it missing",
                name, tag));
}

} // namespace

std::vector<std::string> leftover_files(const std::filesystem::path & folder)
{
    static const std::regex kept{R"(su[0-9]+\.json)"};
    std::vector<std::string> out;
    std::error_code error;
    for (const auto & entry : std::filesystem::directory_iterator{folder, error}) {
        const auto name = entry.path().filename().string();
        if (!std::regex_match(name, kept))
            out.push_back(fmt::format("a file left behind: {}", entry.path().string()));
    }
    return out;
}

namespace {

// What the nodes themselves still keep after a purge that answered
// success: entries, tables, rows.
void compare_purged_nodes(soak_context & context, std::vector<std::string> & problems)
{
    context.nodes.change_stores([&](test_node::stores & data) {
        for (std::size_t n = 0; n < data.entries.size(); ++n) {
            data.entries[n].with_contents([&](test_node::entry_store::contents & store) {
                for (const auto & [name, entry] : store.entries)
                    problems.push_back(fmt::format("node {} keeps entry {} after a purge", n, name));
            });
            if (const auto rows = data.pushes[n].held_rows(); rows != 0)
                problems.push_back(fmt::format("node {} keeps {} rows after a purge", n, rows));
        }
    });
    for (const auto & name : context.nodes.tables().names())
        problems.push_back(fmt::format("the nodes keep table {} after a purge", name));
}

} // namespace

std::vector<std::string> compare_purged(soak_context & context, int read_timeout_ms, bool all_gone)
{
    std::vector<std::string> problems;
    fresh_handle reader{context.nodes.uri(), read_timeout_ms};
    for (const auto & name : aggregated_tables) {
        note_call("read back: aggregated table " + name);
        const auto shown = timed_query(reader.handle, "SHOW TABLE " + name);
        const auto found = context.model.tables().find(name);
        const bool modelled =
            found != context.model.tables().end() && found->second.existence != presence::absent;
        if (shown.code != yvo_e_ok && shown.code != yvo_e_alias_not_found)
            problems.push_back(fmt::format("aggregated table {}: it cannot be read: 0x{:08X} \"{}\"", name,
                                           shown.code, shown.message));
        else if (shown.code == yvo_e_ok && (all_gone || !modelled))
            problems.push_back(
                fmt::format("aggregated table {}: stands after a purge that {}", name,
                            all_gone ? "answered success" : "failed, and the model has it absent"));
    }
    for (const auto & name : context.table_names) {
        seen_table seen;
        if (const auto failed = read_table(reader.handle, name, seen)) {
            problems.push_back(fmt::format("table {}: the read back failed: 0x{:08X} \"{}\"", name,
                                           failed->code, failed->message));
            continue;
        }
        if (seen.exists && all_gone)
            problems.push_back(fmt::format("table {}: stands after a purge that answered success", name));
        if (seen.exists && !all_gone) {
            auto found = context.model.differences(name, seen, false);
            problems.insert(problems.end(), found.begin(), found.end());
        }
    }
    compare_purged_entries(context, reader.handle, all_gone, problems);
    if (all_gone) {
        std::size_t listed = 0;
        const auto shown = timed_query(reader.handle, "SHOW TABLES",
                                       [&](const yvo_query_result_t & result) { listed = result.row_count; });
        if (shown.code != yvo_e_ok || listed != 0)
            problems.push_back(
                fmt::format("SHOW TABLES after a purge that answered success: 0x{:08X} \"{}\", "
                            "{} tables",
                            shown.code, shown.message, listed));
        compare_purged_nodes(context, problems);
    }
    return problems;
}

std::vector<std::string> compare_with_model(soak_context & context, int read_timeout_ms)
{
    std::vector<std::string> problems;
    fresh_handle reader{context.nodes.uri(), read_timeout_ms};
    std::map<std::string, seen_table> seen;
    std::map<std::string, std::int64_t> ttls;
    for (const auto & name : context.table_names) {
        // A read back that fails is tried again: the faults ended, but a
        // node that was stopped may still be joining.
        std::optional<answer> failed;
        for (int attempt = 0; attempt < 3; ++attempt) {
            failed = read_table(reader.handle, name, seen[name]);
            if (!failed) break;
            std::this_thread::sleep_for(std::chrono::milliseconds{200});
        }
        if (failed) {
            problems.push_back(fmt::format("table {}: the read back failed: 0x{:08X} \"{}\"", name,
                                           failed->code, failed->message));
            continue;
        }
        auto found = context.model.differences(name, seen[name], true);
        problems.insert(problems.end(), found.begin(), found.end());
        const auto & table = context.model.table(name);
        if (seen[name].exists && !table.tags.empty()) compare_tags(reader.handle, name, table, problems);
        if (seen[name].exists && !table.ttls.empty())
            if (const auto found = compare_ttl(reader.handle, name, table.ttls, problems))
                ttls[name] = *found;
    }
    std::set<std::string> everywhere;
    const auto users = registered_users(context.nodes, problems, context.model, everywhere);
    for (const auto & name : users) {
        std::error_code error;
        if (!std::filesystem::exists(context.folder / (name + ".json"), error))
            problems.push_back(fmt::format("user {}: registered without a key file", name));
    }
    auto files = leftover_files(context.folder);
    problems.insert(problems.end(), files.begin(), files.end());
    std::vector<std::pair<table_model::grant_key, bool>> grants;
    compare_grants(context, reader.handle, problems, grants);
    const auto settle_entries = compare_entries(context, reader.handle, problems);
    const auto settle_expiries = compare_expiries(context, reader.handle, problems);
    const auto settle_aggregated = compare_aggregated_tables(context, reader.handle, problems);
    if (problems.empty()) {
        settle_entries();
        settle_expiries();
        settle_aggregated();
        for (const auto & [name, table] : seen)
            context.model.settle(name, table);
        for (const auto & [name, seconds] : ttls)
            context.model.settle_ttl(name, seconds);
        context.model.settle_users(users, everywhere);
        for (const auto & [key, held] : grants)
            context.model.settle_grant(key, held);
    }
    return problems;
}

} // namespace yvo::soak
