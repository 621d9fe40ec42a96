#include "soak/rights/rights_road.hpp"

#include "soak/calls.hpp"
#include "soak/random.hpp"
#include "soak/rights/rights_model.hpp"

#include "api/live_handle.hpp"
#include "auth/credentials.hpp"
#include "client/entries/blobs.hpp"
#include "client/tags/entry_removal.hpp"
#include "crypto/key_pair.hpp"
#include "node/stores/backup_file.hpp"
#include "node/test_node.hpp"
#include "records/entries/id.hpp"
#include "records/entries/privilege.hpp"
#include "support/planted_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace yvo::soak::rights {

namespace {

using road_clock = std::chrono::steady_clock;

struct handle_closer
{
    void operator()(yvo_handle_t handle) const noexcept { yvo_close(handle); }
};
using owned_handle = std::unique_ptr<std::remove_pointer_t<yvo_handle_t>, handle_closer>;

// The handle of the administrator's second session.
constexpr const char * second_admin = "admin (second handle)";

// The secured cluster, the administrator's handle and one for each user,
// and the sessions dropped users left open.
struct road_cluster
{
    test_node::cluster nodes{{.nodes = 2}};
    std::string cluster_key;
    std::filesystem::path folder;
    std::map<std::string, owned_handle> handles;
    std::map<std::string, owned_handle> stale;
    // The configured users' secret keys, for fresh logins.
    std::map<std::string, std::string> configured_secrets;
    // For the security files of the users made again.
    std::uint64_t remade = 0;
    // The entry of symbol_text's code in symbol_table: its string.
    std::string symbol_code_entry;
    // What the last step's own checks found (a listing, a reserved write, a
    // backup), beside its answer.
    std::vector<std::string> step_problems;

    yvo_handle_t of(const std::string & who) { return handles.at(who).get(); }

    // A new handle logged in as `name`; null when the login fails.
    owned_handle logged_in(const std::string & name, const std::string & secret)
    {
        yvo_handle_t handle = nullptr;
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return nullptr;
        owned_handle owned{handle};
        if (yvo_option_set_cluster_public_key(handle, cluster_key.c_str()) != yvo_e_ok ||
            yvo_option_set_user_credentials(handle, name.c_str(), secret.c_str()) != yvo_e_ok ||
            yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok)
            return nullptr;
        return owned;
    }

    bool log_in(const std::string & who, const std::string & name, const std::string & secret)
    {
        handles[who] = logged_in(name, secret);
        return handles[who] != nullptr;
    }

    bool log_in_from(const std::string & name, const std::filesystem::path & file)
    {
        const auto credentials = auth::load_user_credentials(file);
        return !credentials.error && log_in(name, credentials.username, credentials.secret_key);
    }

    // The tables with a row each, the users, each tag on a table of its
    // own: the model's first state.
    bool set_up()
    {
        cluster_key = nodes.enable_security();
        for (const auto & name : configured_users) {
            crypto::key_pair keys;
            keys.generate();
            test_node::admin_store::user rights;
            rights.superuser = name == "admin";
            if (name == "weak") {
                rights.uid = weak_uid;
                rights.privileges = auth::bits(auth::privilege::SELECT);
            }
            nodes.add_user(name, keys.ascii_public_key(), rights);
            configured_secrets[name] = keys.ascii_private_key();
            if (!log_in(name, name, configured_secrets[name])) return false;
        }
        // The administrator's second handle, for two steps of its at once.
        if (!log_in(second_admin, "admin", configured_secrets["admin"])) return false;
        std::vector<std::string> statements;
        for (const auto & table : tables) {
            const bool symbols = table == symbol_table_owner;
            statements.push_back(
                fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64{}) SHARD_SIZE = 1d", table,
                            symbols ? fmt::format(", s SYMBOL({})", symbol_table) : ""));
            statements.push_back(fmt::format("INSERT INTO {} ($timestamp, x{}) VALUES (2024-01-01, 1{})",
                                             table, symbols ? ", s" : "",
                                             symbols ? fmt::format(", '{}'", symbol_text) : ""));
        }
        for (std::size_t k = 0; k < tags.size(); ++k)
            statements.push_back(fmt::format("ATTACH TAGS '{}' TO {}", tags[k], tables[k % tables.size()]));
        const std::string made = "made by admin";
        if (yvo_blob_put(of("admin"), entries.front().c_str(), made.data(), made.size(), yvo_never_expires) !=
            yvo_e_ok)
            return false;
        const std::map<std::string, int> uids = {{"bob", 12}, {"carol", 13}};
        for (const auto & [name, id] : uids)
            statements.push_back(fmt::format("CREATE USER '{}' UID {} USER_SECURITY_FILE '{}'", name, id,
                                             (folder / (name + ".json")).string()));
        for (const auto & text : statements)
            if (const auto made = timed_query(of("admin"), text); made.code != yvo_e_ok) {
                fmt::print("soak_rights: {}: 0x{:08X} {}\n", text, made.code, made.message);
                return false;
            }
        for (const auto & [name, id] : uids)
            if (!log_in_from(name, folder / (name + ".json"))) return false;
        std::int64_t code = 0;
        if (yvo_int_get(of("admin"), fmt::format("$yvo.symbols.sym.{}.{}", symbol_table, symbol_text).c_str(),
                        &code) != yvo_e_ok)
            return false;
        symbol_code_entry = fmt::format("$yvo.symbols.code.{}.{}", symbol_table, code);
        return true;
    }
};

const std::vector<std::string> others = {"bob", "carol"};

bool is_tag_name(const std::string & name)
{
    return std::ranges::find(tags, name) != tags.end();
}

// The entry whose links a change of tags draws: a table mostly, else a
// single entry or the other tag (a tag on a tag hands down through it).
std::string drawn_link_target(random_source & chance, const std::string & tag)
{
    const auto roll = chance.below(100);
    if (roll < 25) return chance.pick(entries);
    if (roll < 45) return tag == tags.front() ? tags.back() : tags.front();
    return chance.pick(tables);
}

// A GRANT or REVOKE on a tag (or a table), and at the same time, from a
// handle of its own, a change of the links of an entry to that tag.
step draw_at_once(random_source & chance)
{
    step change;
    change.kind = chance.chance(60) ? step_kind::grant : step_kind::revoke;
    change.who = chance.chance(70) ? "admin" : chance.pick(others);
    change.target = chance.chance(75) ? chance.pick(tags) : chance.pick(tables);
    change.user = chance.pick(others);
    change.privileges = chance.pick(drawn_privileges()).second;
    step link;
    static const std::pair<std::uint64_t, step_kind> kinds[] = {{40, step_kind::attach},
                                                                {75, step_kind::detach},
                                                                {90, step_kind::set_tags},
                                                                {100, step_kind::detach_tag}};
    const auto roll = chance.below(100);
    for (const auto & [end, kind] : kinds)
        if (roll < end) {
            link.kind = kind;
            break;
        }
    link.tag = is_tag_name(change.target) ? change.target : chance.pick(tags);
    link.target = chance.chance(50) && !is_tag_name(change.target) ? change.target
                                                                   : drawn_link_target(chance, link.tag);
    std::vector<std::string> linkers = {"admin", "weak", "bob", "carol"};
    std::erase(linkers, change.who == "admin" ? std::string{} : change.who);
    link.who = chance.pick(linkers);
    if (link.kind == step_kind::set_tags) {
        for (const auto & tag : tags)
            if (tag == link.tag ? chance.chance(70) : chance.chance(40)) link.list.push_back(tag);
    }
    step one;
    one.kind = step_kind::at_once;
    one.who = change.who;
    one.at_once = {change, link};
    return one;
}

std::vector<std::string> drawn_list(random_source & chance)
{
    std::vector<std::string> list;
    if (chance.chance(30)) return list;
    for (const auto & tag : tags)
        if (chance.chance(50)) list.push_back(tag);
    return list;
}

// A step on the single entries, a table's reserved entries, the grants'
// reads, the administration or a backup.
step draw_entry_step(random_source & chance, std::uint64_t number)
{
    step one;
    static const std::vector<std::string> everyone = {"admin", "weak", "bob", "carol"};
    one.who = chance.pick(everyone);
    one.target = chance.pick(entries);
    one.content = fmt::format("by {} at {}", one.who, number);
    const auto roll = chance.below(100);
    // The steps that draw nothing more, each by where its share of a
    // hundred ends.
    static constexpr std::pair<std::uint64_t, step_kind> plain[] = {{12, step_kind::entry_put},
                                                                    {26, step_kind::entry_read},
                                                                    {40, step_kind::entry_update},
                                                                    {48, step_kind::entry_remove},
                                                                    {56, step_kind::entry_list}};
    for (const auto & [end, kind] : plain)
        if (roll < end) {
            one.kind = kind;
            return one;
        }
    if (roll < 66) {
        one.kind = step_kind::reserved_write;
        one.target = chance.chance(20) ? missing_table : chance.pick(tables);
    } else if (roll < 78) {
        one.kind = step_kind::admin_call;
        one.variant = static_cast<std::uint8_t>(chance.below(admin_call_count));
    } else if (roll < 86) {
        one.kind = step_kind::show_grants;
        const auto where = chance.below(3);
        one.target = where == 0 ? chance.pick(tables) : where == 1 ? chance.pick(tags) : chance.pick(entries);
    } else if (roll < 90) {
        one.kind = step_kind::name_symbol_table;
    } else {
        one.kind = step_kind::backup;
        one.variant = static_cast<std::uint8_t>(chance.below(test::every_plant().size()));
    }
    return one;
}

step draw_step(random_source & chance, const road_cluster & cluster, const rights_model & model,
               std::uint32_t & fresh_uid, std::uint64_t number)
{
    if (chance.chance(30)) return draw_entry_step(chance, number);
    if (chance.chance(8)) return draw_at_once(chance);
    step one;
    one.who = chance.chance(25) ? "admin" : chance.pick(others);
    one.target = chance.pick(tables);
    one.tag = chance.pick(tags);
    const auto roll = chance.below(100);
    if (roll >= 26 && roll < 71) {
        if (roll < 44) {
            one.kind = roll < 36 ? step_kind::attach : step_kind::detach;
        } else if (roll < 62) {
            one.kind = roll < 53 ? step_kind::set_tags : step_kind::set_tags_fast;
            one.list = drawn_list(chance);
        } else if (roll < 66) {
            one.kind = step_kind::remove_tag;
            return one;
        } else {
            one.kind = step_kind::detach_tag;
        }
        // Links onto single entries and tags too, by users without a right
        // there among others.
        one.target = drawn_link_target(chance, one.tag);
        if (chance.chance(10)) one.who = "weak";
        return one;
    }
    if (roll < 26) {
        one.kind = roll < 16 ? step_kind::grant : step_kind::revoke;
        if (chance.chance(45)) one.target = chance.pick(tags);
        if (chance.chance(20)) one.target = chance.pick(entries);
        one.user = chance.pick(others);
        one.privileges = chance.pick(drawn_privileges()).second;
    } else if (roll < 78) {
        one.kind = step_kind::own_privileges;
        one.who = "admin";
        one.user = chance.pick(others);
        for (const auto & [name, flag] : drawn_privileges())
            if (flag != 0x1 && flag != 0x4 && chance.chance(35)) one.privileges |= flag;
        if (chance.chance(30)) one.privileges |= user_manage_flag;
        if (chance.chance(20)) one.privileges |= system_flag;
        if (chance.chance(5)) one.privileges = 0x1;
        // The language has no empty set: INSERT, which only the naming of
        // a symbol table reads of a user's own, stands for none.
        if (one.privileges == 0) one.privileges = 0x4;
    } else if (roll < 89 || (roll >= 97 && cluster.stale.empty())) {
        one.kind = step_kind::select;
        if (chance.chance(15)) one.who = "weak";
    } else if (roll < 94) {
        // Every configured name, by the administrator or a user who may
        // hold USER_MANAGE, asking for privileges or a superuser.
        one.kind = step_kind::create_user;
        one.user = chance.pick(configured_users);
        const std::vector<std::uint64_t> asked = {0, 0x2, user_manage_flag, 0x2000};
        one.privileges = chance.pick(asked);
        one.superuser = chance.chance(15);
    } else if (roll < 97) {
        // The same uid again, one never held, or one the nodes give; by the
        // administrator or by the other made user.
        one.kind = step_kind::remake_user;
        one.who = chance.chance(50) ? "admin" : chance.pick(others);
        one.user = chance.pick(others);
        if (one.user == one.who) one.user = one.user == others.front() ? others.back() : others.front();
        const auto way = chance.below(3);
        if (way == 0) one.uid = model.uid_of(one.user);
        if (way == 1 && fresh_uid < 100) one.uid = fresh_uid++;
    } else {
        one.kind = step_kind::stale_select;
        std::vector<std::string> dropped;
        for (const auto & [name, handle] : cluster.stale)
            dropped.push_back(name);
        one.who = chance.pick(dropped);
    }
    return one;
}

// DROP USER, then CREATE USER of the name with a new security file: the
// new user logs in on a handle of its own, and the dropped one's stays open.
// When the second statement is refused, the user is gone: the administrator
// makes it again under its uid, as the model keeps it.
answer remake(road_cluster & cluster, const rights_model & model, const step & one)
{
    const yvo_handle_t maker = cluster.of(one.who);
    if (auto dropped = timed_query(maker, fmt::format("DROP USER '{}'", one.user)); dropped.code != yvo_e_ok)
        return dropped;
    const auto file = cluster.folder / fmt::format("{}_{}.json", one.user, ++cluster.remade);
    const std::string uid = one.uid == no_uid ? std::string{} : fmt::format(" UID {}", one.uid);
    auto made = timed_query(
        maker, fmt::format("CREATE USER '{}'{} USER_SECURITY_FILE '{}'", one.user, uid, file.string()));
    auto log_in_again = [&](const std::filesystem::path & from) {
        cluster.stale[one.user] = std::move(cluster.handles.at(one.user));
        return cluster.log_in_from(one.user, from);
    };
    if (made.code == yvo_e_ok) {
        if (!log_in_again(file)) made.code = yvo_e_access_denied;
        return made;
    }
    if (std::filesystem::exists(file))
        cluster.step_problems.push_back("the refused CREATE USER left a key file to log in with");
    const auto again = cluster.folder / fmt::format("{}_{}.json", one.user, ++cluster.remade);
    const auto restored =
        timed_query(cluster.of("admin"), fmt::format("CREATE USER '{}' UID {} USER_SECURITY_FILE '{}'",
                                                     one.user, model.uid_of(one.user), again.string()));
    if (restored.code != yvo_e_ok || !log_in_again(again))
        cluster.step_problems.push_back(fmt::format("the administrator could not make {} again: 0x{:08X} {}",
                                                    one.user, restored.code, restored.message));
    return made;
}

// A table of the user's own that names the administrator's symbol table:
// made only by a user who may write it already; the maker then rewrites a
// string the administrator's rows hold, which needs UPDATE on every table
// that names it, and what the symbol table holds must say what the rewrite
// answered. The administrator then puts the string back and drops the
// table.
answer name_symbol_table(road_cluster & cluster, const rights_model & model, const step & one)
{
    const yvo_handle_t handle = cluster.of(one.who);
    const yvo_handle_t admin = cluster.of("admin");
    const std::string text = one.text();
    answer made = timed_query(handle, text.substr(text.find(": ") + 2));
    if (made.code != yvo_e_ok) return made;
    const std::string entry = cluster.symbol_code_entry;
    const auto rewrite = timed_call(
        handle, [&] { return yvo_blob_update(handle, entry.c_str(), "omega", 5, yvo_never_expires); });
    const yvo_error_t wanted = model.rewrites_symbols(one.who) ? yvo_e_ok : yvo_e_access_denied;
    if (rewrite.code != wanted)
        cluster.step_problems.push_back(fmt::format("the rewrite of '{}' answered 0x{:08X} \"{}\"; the model "
                                                    "expects 0x{:08X}",
                                                    symbol_text, rewrite.code, rewrite.message, wanted));
    const void * content = nullptr;
    std::size_t size = 0;
    const yvo_error_t read = yvo_blob_get(admin, entry.c_str(), &content, &size);
    const std::string held =
        content == nullptr ? std::string{} : std::string{static_cast<const char *>(content), size};
    if (content != nullptr) yvo_release(admin, content);
    if (read != yvo_e_ok || held != (rewrite.code == yvo_e_ok ? "omega" : symbol_text))
        cluster.step_problems.push_back(fmt::format(
            "{} reads 0x{:08X} '{}' after the rewrite answered 0x{:08X}", entry, read, held, rewrite.code));
    if (held != symbol_text && yvo_blob_update(admin, entry.c_str(), symbol_text, std::strlen(symbol_text),
                                               yvo_never_expires) != yvo_e_ok)
        cluster.step_problems.push_back("the administrator could not put the string back");
    if (const auto dropped = timed_query(admin, "DROP TABLE sy_" + one.who); dropped.code != yvo_e_ok)
        cluster.step_problems.push_back(
            fmt::format("DROP TABLE sy_{} answered 0x{:08X}", one.who, dropped.code));
    return made;
}

// A merge into the table's move marker as a client sends it that skips
// the library's refusal of reserved names: the nodes decide. What stands
// afterwards must be what the answer says; the administrator then removes
// it, so that no marker outlives the step.
answer reserved_write(road_cluster & cluster, const step & one)
{
    const std::string name = fmt::format("..ts.{}.bkt.moving", one.target);
    const auto merged = timed_call(cluster.of(one.who), [&] {
        auto * client = api::live_client(cluster.of(one.who));
        if (client == nullptr) return yvo_e_invalid_handle;
        return client::blob_merge(*client, {compute_alias_id(name), name.c_str()}, {"planted", 7}, 0, true,
                                  yvo::timespec{})
            .code;
    });
    auto * admin = api::live_client(cluster.of("admin"));
    const auto removed = client::remove_entry(*admin, make_alias(name), kernel::entry_type::blob);
    const bool stood = removed.code == yvo_e_ok;
    if (stood != (merged.code == yvo_e_ok))
        cluster.step_problems.push_back(fmt::format("{} {} after the write answered 0x{:08X}", name,
                                                    stood ? "stood" : "was missing", merged.code));
    return merged;
}

answer admin_call_step(yvo_handle_t handle, const step & one)
{
    switch (static_cast<admin_call>(one.variant)) {
    case admin_call::trim_all:
        return timed_call(handle, [&] { return yvo_trim_all(handle, 0, 60'000); });
    case admin_call::compact:
        return timed_call(handle, [&] { return yvo_cluster_compact(handle, nullptr); });
    case admin_call::purge_cache:
        return timed_call(handle, [&] { return yvo_purge_cache(handle, 60'000); });
    case admin_call::show_users:
        return timed_query(handle, "SHOW USERS");
    case admin_call::purge_all:
        return timed_call(handle, [&] { return yvo_purge_all(handle, 60'000); });
    }
    return {};
}

// The entries a listing answered, against those the user may read.
answer entry_listing(road_cluster & cluster, const rights_model & model, const step & one)
{
    const yvo_handle_t handle = cluster.of(one.who);
    std::vector<std::string> shown;
    auto listed = timed_call(handle, [&] {
        const char ** aliases = nullptr;
        std::size_t count = 0;
        const yvo_error_t code = yvo_prefix_get(handle, entry_prefix, 100, &aliases, &count);
        for (std::size_t i = 0; i < count; ++i)
            shown.emplace_back(aliases[i]);
        if (aliases != nullptr) yvo_release(handle, aliases);
        return code;
    });
    // Nothing to list is the listing's "not found".
    if (listed.code == yvo_e_alias_not_found && shown.empty()) listed.code = yvo_e_ok;
    std::ranges::sort(shown);
    const auto wanted = model.readable_entries(one.who);
    if (shown != wanted)
        cluster.step_problems.push_back(fmt::format("{} listed [{}]; the model lets it read [{}]", one.who,
                                                    fmt::join(shown, ", "), fmt::join(wanted, ", ")));
    return listed;
}

// A backup of node 1 into a folder everyone writes into, where another
// local user planted something: what the node made is its own file, which
// reads back as what the node holds, and the plant keeps what is its.
answer backup_step(road_cluster & cluster, const step & one)
{
    const auto planted = test::every_plant().at(one.variant);
    test::planted_folder shared{"yvo-node-backup.partial", test_node::complete_backup_name};
    shared.put(planted);
    const yvo_handle_t handle = cluster.of(one.who);
    const auto node = cluster.nodes.endpoint(0);
    const yvo_direct_handle_t direct =
        yvo_direct_connect(handle, fmt::format("{}:{}", node.address().to_string(), node.port()).c_str());
    if (direct == nullptr) return {yvo_e_connection_refused, "no direct handle"};
    auto running = std::async(std::launch::async, [&] {
        return timed_call(handle,
                          [&] { return yvo_direct_node_backup(direct, shared.folder().c_str(), nullptr); });
    });
    if (!shared.answered_in_time(running, std::chrono::seconds{60}))
        cluster.step_problems.push_back("the backup waited for a reader of the FIFO planted");
    const answer backed = running.get();
    yvo_direct_close(direct);
    auto problems = shared.plant_problems();
    if (backed.code == yvo_e_ok) {
        auto own = test::planted_folder::own_file_problems(shared.complete());
        problems.insert(problems.end(), own.begin(), own.end());
        if (own.empty()) {
            const auto back = test_node::read_backup(shared.folder());
            if (!back ||
                back->contents != test_node::held_contents(cluster.nodes.entries(0), cluster.nodes.pushes(0),
                                                           cluster.nodes.tables()))
                problems.push_back("the backup does not read back as what the node holds");
        }
    } else if (planted != test::plant::hard_link_at_complete && std::filesystem::exists(shared.complete())) {
        problems.push_back("a refused backup left a complete file");
    }
    for (auto & problem : problems)
        cluster.step_problems.push_back(fmt::format("{}: {}", test::plant_text(planted), problem));
    return backed;
}

// `handle`: the handle it runs on, when not its user's own.
answer run_step(road_cluster & cluster, const rights_model & model, const step & one,
                yvo_handle_t on_handle = nullptr)
{
    if (one.kind == step_kind::remake_user) return remake(cluster, model, one);
    if (one.kind == step_kind::name_symbol_table) return name_symbol_table(cluster, model, one);
    const yvo_handle_t handle = on_handle != nullptr                  ? on_handle
                                : one.kind == step_kind::stale_select ? cluster.stale.at(one.who).get()
                                                                      : cluster.of(one.who);
    const std::string text = one.text();
    const std::string statement = text.substr(text.find(": ") + 2);
    std::vector<const char *> listed;
    for (const auto & tag : one.list)
        listed.push_back(tag.c_str());
    const char * const * list = listed.empty() ? nullptr : listed.data();
    note_call(text);
    const char * const one_tag[] = {one.tag.c_str()};
    switch (one.kind) {
    case step_kind::attach:
    case step_kind::detach:
        // A table's by its statement, any other entry's by the calls.
        if (std::ranges::find(tables, one.target) != tables.end()) return timed_query(handle, statement);
        return timed_call(handle, [&] {
            return one.kind == step_kind::attach ? yvo_attach_tags(handle, one.target.c_str(), one_tag, 1)
                                                 : yvo_detach_tags(handle, one.target.c_str(), one_tag, 1);
        });
    case step_kind::set_tags:
        return timed_call(handle,
                          [&] { return yvo_set_tags(handle, one.target.c_str(), list, listed.size()); });
    case step_kind::set_tags_fast:
        return timed_call(handle,
                          [&] { return yvo_set_tags_fast(handle, one.target.c_str(), list, listed.size()); });
    case step_kind::remove_tag:
        return timed_call(handle, [&] { return yvo_remove(handle, one.tag.c_str()); });
    case step_kind::detach_tag:
        return timed_call(handle,
                          [&] { return yvo_detach_tag(handle, one.target.c_str(), one.tag.c_str()); });
    case step_kind::create_user:
        return timed_query(
            handle, fmt::format("CREATE USER '{}' USER_SECURITY_FILE '{}'{}{}", one.user,
                                (cluster.folder / "taken.json").string(),
                                one.privileges == 0 ? "" : " PRIVILEGES " + privileges_text(one.privileges),
                                one.superuser ? " SUPERUSER" : ""));
    case step_kind::stale_select:
        return timed_query(handle, "SELECT x FROM " + one.target);
    case step_kind::entry_put:
        return timed_call(handle, [&] {
            return yvo_blob_put(handle, one.target.c_str(), one.content.data(), one.content.size(),
                                yvo_never_expires);
        });
    case step_kind::entry_read:
        return timed_call(handle, [&] {
            const void * content = nullptr;
            std::size_t size = 0;
            const yvo_error_t code = yvo_blob_get(handle, one.target.c_str(), &content, &size);
            if (content != nullptr) yvo_release(handle, content);
            return code;
        });
    case step_kind::entry_update:
        return timed_call(handle, [&] {
            return yvo_blob_update(handle, one.target.c_str(), one.content.data(), one.content.size(),
                                   yvo_never_expires);
        });
    case step_kind::entry_remove:
        return timed_call(handle, [&] { return yvo_remove(handle, one.target.c_str()); });
    case step_kind::entry_list:
        return entry_listing(cluster, model, one);
    case step_kind::reserved_write:
        return reserved_write(cluster, one);
    case step_kind::admin_call:
        return admin_call_step(handle, one);
    case step_kind::backup:
        return backup_step(cluster, one);
    default:
        return timed_query(handle, statement);
    }
}

// After CREATE USER of a configured name: no user of the name was made, no
// key of it is left, and the configured users log in with their own keys
// and are served on the sessions they had open.
std::vector<std::string> configured_users_unchanged(road_cluster & cluster)
{
    std::vector<std::string> problems;
    if (std::filesystem::exists(cluster.folder / "taken.json"))
        problems.push_back("CREATE USER of a configured name left a security file");
    for (const auto & name : configured_users) {
        std::size_t rows = 0;
        const auto shown = timed_query(cluster.of("admin"), fmt::format("SHOW USER '{}'", name),
                                       [&](const yvo_query_result_t & result) { rows = result.row_count; });
        if (shown.code != yvo_e_ok || rows != 0)
            problems.push_back(
                fmt::format("SHOW USER '{}' answered 0x{:08X} with {} rows: a user of the name was made",
                            name, shown.code, rows));
        if (cluster.logged_in(name, cluster.configured_secrets.at(name)) == nullptr)
            problems.push_back(fmt::format("{} no longer logs in with its key", name));
    }
    // weak holds SELECT of its own, and nothing denies it anywhere.
    if (const auto read = timed_query(cluster.of("weak"), "SELECT x FROM t0"); read.code != yvo_e_ok)
        problems.push_back(
            fmt::format("weak's open session answered 0x{:08X} \"{}\"", read.code, read.message));
    return problems;
}

// uid -> "specific/inherited", the sets SHOW GRANTS lists (rows of no
// privilege left out); `code` receives its answer.
std::map<std::string, std::string> shown_grants(yvo_handle_t admin, const std::string & name,
                                                yvo_error_t & code)
{
    std::map<std::string, std::string> shown;
    code = timed_query(admin, "SHOW GRANTS ON " + name, [&](const yvo_query_result_t & result) {
               for (std::size_t r = 0; r < result.row_count; ++r) {
                   if (result.column_count < 4) continue;
                   std::int64_t sets[3] = {};
                   for (std::size_t c = 1; c < 4; ++c)
                       sets[c - 1] = static_cast<std::int64_t>(result.rows[r][c].payload[0]);
                   if (sets[1] != 0 || sets[2] != 0)
                       shown[std::to_string(sets[0])] = fmt::format("{}/{}", sets[1], sets[2]);
               }
           }).code;
    return shown;
}

std::map<std::string, std::string> expected_grants(const grants & granted, const grants & inherited)
{
    std::map<uid, std::pair<std::uint64_t, std::uint64_t>> sets;
    for (const auto & [user, set] : granted)
        sets[user].first = set;
    for (const auto & [user, set] : inherited)
        sets[user].second = set;
    std::map<std::string, std::string> out;
    for (const auto & [user, pair] : sets)
        if (pair.first != 0 || pair.second != 0)
            out[std::to_string(user)] = fmt::format("{}/{}", pair.first, pair.second);
    return out;
}

std::string grants_text(const std::map<std::string, std::string> & shown)
{
    std::vector<std::string> parts;
    for (const auto & [user, sets] : shown)
        parts.push_back(fmt::format("uid {} {}", user, sets));
    return parts.empty() ? "none" : fmt::format("{}", fmt::join(parts, ", "));
}

// What a listing of links answers (the tags of an entry, or the entries of
// a tag), against what the model has.
void compare_links(yvo_handle_t admin, const char * what, const std::string & name,
                   yvo_error_t (*list)(yvo_handle_t, const char *, const char ***, std::size_t *),
                   const std::set<std::string> & wanted, std::vector<std::string> & problems)
{
    std::set<std::string> shown;
    const auto read = timed_call(admin, [&] {
        const char ** names = nullptr;
        std::size_t count = 0;
        const yvo_error_t code = list(admin, name.c_str(), &names, &count);
        for (std::size_t k = 0; k < count; ++k)
            shown.emplace(names[k]);
        if (names != nullptr) yvo_release(admin, names);
        return code;
    });
    if (read.code != yvo_e_ok)
        problems.push_back(
            fmt::format("{} {} answered 0x{:08X} \"{}\"", what, name, read.code, read.message));
    else if (shown != wanted)
        problems.push_back(fmt::format("{} {}: [{}]; the model has [{}]", what, name, fmt::join(shown, ", "),
                                       fmt::join(wanted, ", ")));
}

// The differences between what the nodes hold and the model; a tag the
// model holds as maybe there is settled by what is read.
std::vector<std::string> compare_with_model(road_cluster & cluster, rights_model & model)
{
    std::vector<std::string> problems;
    const yvo_handle_t admin = cluster.of("admin");
    for (const auto & table : tables) {
        yvo_error_t code = yvo_e_ok;
        const auto shown = shown_grants(admin, table, code);
        const auto wanted = expected_grants(model.table_grants(table), model.inherited(table));
        if (code != yvo_e_ok)
            problems.push_back(fmt::format("SHOW GRANTS ON {} answered 0x{:08X}", table, code));
        else if (shown != wanted)
            problems.push_back(
                fmt::format("table {}: the grants are {} (granted/inherited); the model has {}", table,
                            grants_text(shown), grants_text(wanted)));
        std::set<std::string> carried;
        const auto read =
            timed_query(admin, "GET TAGS FROM " + table, [&](const yvo_query_result_t & result) {
                for (std::size_t r = 0; r < result.row_count; ++r)
                    if (result.rows[r][0].type == yvo_query_result_string)
                        carried.insert(
                            std::string{reinterpret_cast<const char *>(result.rows[r][0].payload[0]),
                                        static_cast<std::size_t>(result.rows[r][0].payload[1])});
            });
        if (read.code != yvo_e_ok)
            problems.push_back(fmt::format("GET TAGS FROM {} answered 0x{:08X}", table, read.code));
        else if (carried != model.tags_of(table))
            problems.push_back(fmt::format("table {}: carries the tags [{}]; the model has [{}]", table,
                                           fmt::join(carried, ", "), fmt::join(model.tags_of(table), ", ")));
    }
    for (const auto & entry : entries) {
        const void * content = nullptr;
        std::size_t size = 0;
        const auto read =
            timed_call(admin, [&] { return yvo_blob_get(admin, entry.c_str(), &content, &size); });
        const std::string held =
            content == nullptr ? std::string{} : std::string{static_cast<const char *>(content), size};
        if (content != nullptr) yvo_release(admin, content);
        const auto wanted = model.entry_content(entry);
        if (!wanted) {
            if (read.code != yvo_e_alias_not_found)
                problems.push_back(fmt::format("entry {}: read 0x{:08X} '{}'; the model has it gone", entry,
                                               read.code, held));
            continue;
        }
        if (read.code != yvo_e_ok || held != *wanted)
            problems.push_back(fmt::format("entry {}: read 0x{:08X} '{}'; the model has '{}'", entry,
                                           read.code, held, *wanted));
        yvo_error_t code = yvo_e_ok;
        const auto shown = shown_grants(admin, entry, code);
        const auto granted = expected_grants(*model.entry_grants(entry), model.inherited(entry));
        if (code != yvo_e_ok)
            problems.push_back(fmt::format("SHOW GRANTS ON {} answered 0x{:08X}", entry, code));
        else if (shown != granted)
            problems.push_back(fmt::format("entry {}: the grants are {}; the model has {}", entry,
                                           grants_text(shown), grants_text(granted)));
        compare_links(admin, "the tags of", entry, &yvo_get_tags, model.tags_of(entry), problems);
    }
    for (const auto & tag : tags) {
        // SHOW GRANTS lists nothing for a tag that is gone: its type says.
        yvo_entry_type_t type = yvo_entry_uninitialized;
        const auto typed = timed_call(admin, [&] { return yvo_get_type(admin, tag.c_str(), &type); });
        const bool exists = typed.code == yvo_e_ok && type == yvo_entry_tag;
        if (model.tag_maybe(tag)) model.settle_tag(tag, exists);
        const auto granted = model.tag_grants(tag);
        if (!granted || !exists) {
            if (granted || exists)
                problems.push_back(
                    fmt::format("tag {}: its type reads 0x{:08X} (type {}); the model has it {}", tag,
                                typed.code, static_cast<int>(type), granted ? "there" : "gone"));
            continue;
        }
        yvo_error_t code = yvo_e_ok;
        const auto shown = shown_grants(admin, tag, code);
        const auto wanted = expected_grants(*granted, model.inherited(tag));
        if (code != yvo_e_ok)
            problems.push_back(fmt::format("SHOW GRANTS ON {} answered 0x{:08X}", tag, code));
        else if (shown != wanted)
            problems.push_back(fmt::format("tag {}: the grants are {}; the model has {}", tag,
                                           grants_text(shown), grants_text(wanted)));
        compare_links(admin, "the tags of", tag, &yvo_get_tags, model.tags_of(tag), problems);
        compare_links(admin, "the entries of", tag, &yvo_get_tagged, model.entries_of(tag), problems);
    }
    return problems;
}

// The answers each order of two steps at once predicts, and the model it
// leaves.
struct order_of_two
{
    prediction first;
    prediction second;
    rights_model after;
    // As a difference found names it: "the grant first".
    const char * named;
};

// The two orders of the steps of `one`, the first of `one.at_once` first;
// none when the rules leave an answer of either open.
std::vector<order_of_two> orders_of(const rights_model & model, const step & one)
{
    // A grant on a tag that does not exist beside an attach that makes its
    // root may meet that root before the attach is refused and rolled back,
    // and keep it (the node's late rollbacks): an order of neither. Not
    // drawn.
    if (!model.tag_grants(one.at_once.at(0).target) && is_tag_name(one.at_once.at(0).target)) return {};
    std::vector<order_of_two> orders;
    // A change of links settles the entry, and those below it, after what
    // its tags hand down then: by a user who may not write what a GRANT or
    // REVOKE beside it leaves them, it answers that it stands in part. Not
    // drawn.
    const step & change = one.at_once.at(0);
    const step & link = one.at_once.at(1);
    if (link.who != "admin") {
        rights_model changed = model;
        if (const prediction answer = changed.predict(change); answer.predicted)
            changed.apply(change, answer.code);
        for (const auto * state : {&model, &std::as_const(changed)})
            for (const auto & tag : tags)
                if (!state->may_settle(link.who, link.target, tag)) return {};
    }
    for (const bool swapped : {false, true}) {
        const step & earlier = one.at_once.at(swapped ? 1 : 0);
        const step & later = one.at_once.at(swapped ? 0 : 1);
        rights_model after = model;
        const prediction before_it = after.predict(earlier);
        if (!before_it.predicted) return {};
        after.apply(earlier, before_it.code);
        const prediction after_it = after.predict(later);
        if (!after_it.predicted) return {};
        after.apply(later, after_it.code);
        orders.push_back(
            swapped ? order_of_two{after_it, before_it, std::move(after), "the change of links first"}
                    : order_of_two{before_it, after_it, std::move(after), "the grant first"});
    }
    // Checked between the link and the copy of what the tag hands down, the
    // change may be refused, nothing of it applied, and the link stand.
    // Checked before the link, it stands, and the entry linked refuses its
    // hand-down: the link's copy of the tag's list gives the entry the
    // change, but when the change looks before that copy is done it says
    // that it stands in part, leaving what the change first leaves.
    if (model.refused_before_hand_down(change, link)) {
        if (!orders.empty() && orders.front().first.code == yvo_e_ok && !orders.front().first.or_code)
            orders.front().first.or_code = yvo_e_partial_failure;
        rights_model after = model;
        const prediction linked = after.predict(link);
        if (!linked.predicted) return {};
        after.apply(link, linked.code);
        orders.push_back({{true, yvo_e_access_denied},
                          linked,
                          std::move(after),
                          "the grant between the link and its hand-down"});
    }
    // Read by the link between the change of the tag's list and its
    // hand-down to the entry, which the tag reaches already, the new list
    // may be refused there: the link is refused, nothing of it applied.
    // Read after the link's copy of the old list, by the settling of the
    // entry, it leaves the link standing in part, and the hand-down then
    // gives the entry what both orders leave.
    if (model.refused_amid_hand_down(change, link)) {
        rights_model after = model;
        const prediction alone = after.predict(change);
        after.apply(change, alone.code);
        rights_model linked = after;
        linked.apply(link, yvo_e_ok);
        orders.push_back({alone,
                          {true, yvo_e_access_denied},
                          std::move(after),
                          "the change of links between the grant and its hand-down"});
        orders.push_back({alone,
                          {true, yvo_e_partial_failure},
                          std::move(linked),
                          "the change of links settled between the grant and its hand-down"});
    }
    return orders;
}

prediction predict_step(const rights_model & model, const step & one)
{
    if (one.kind != step_kind::at_once) return model.predict(one);
    return {!orders_of(model, one).empty()};
}

// Runs the two steps of `one` at once, each on a handle of its own: both
// answers, and what the nodes hold after, must be what one order of them
// leaves, which `model` becomes. The differences otherwise.
std::vector<std::string> run_at_once(road_cluster & cluster, rights_model & model, const step & one,
                                     std::uint64_t number, bool verbose,
                                     std::map<std::string, std::uint64_t> & tally)
{
    auto orders = orders_of(model, one);
    const step & change = one.at_once.at(0);
    const step & link = one.at_once.at(1);
    const yvo_handle_t linking = link.who == change.who ? cluster.of(second_admin) : cluster.of(link.who);
    auto changing = std::async(std::launch::async, [&] { return run_step(cluster, model, change); });
    const answer linked = run_step(cluster, model, link, linking);
    const answer changed = changing.get();
    ++tally[fmt::format("at once 0x{:08X} 0x{:08X}", changed.code, linked.code)];
    if (verbose)
        fmt::print("step {}: {} -> 0x{:08X} {} | 0x{:08X} {}\n", number, one.text(), changed.code,
                   changed.message, linked.code, linked.message);
    std::vector<std::string> problems;
    for (auto & order : orders) {
        const char * which = order.named;
        if (!order.first.accepts(changed.code) || !order.second.accepts(linked.code)) {
            problems.push_back(fmt::format("{}: answers 0x{:08X} and 0x{:08X}; the model expects 0x{:08X} "
                                           "and 0x{:08X}",
                                           which, changed.code, linked.code, order.first.code,
                                           order.second.code));
            continue;
        }
        auto found = compare_with_model(cluster, order.after);
        if (found.empty()) {
            model = std::move(order.after);
            return {};
        }
        for (auto & problem : found)
            problems.push_back(fmt::format("{}: {}", which, problem));
    }
    problems.insert(problems.begin(),
                    fmt::format("answers \"{}\" and \"{}\"", changed.message, linked.message));
    return problems;
}

} // namespace

int run_road(const road_options & options)
{
    fmt::print("soak_rights: seed {}, {} s, {} steps at most\n", options.seed, options.seconds,
               options.steps);
    road_cluster cluster;
    cluster.folder = std::filesystem::temp_directory_path() / fmt::format("soak_rights_{}", ::getpid());
    std::filesystem::create_directories(cluster.folder);
    const auto done = [&](int code) {
        std::error_code ignored;
        std::filesystem::remove_all(cluster.folder, ignored);
        return code;
    };
    if (!cluster.set_up()) return done(2);
    rights_model model;
    random_source chance{options.seed};
    const auto started = road_clock::now();
    std::uint64_t steps = 0;
    std::map<std::string, std::uint64_t> tally;
    // The uids the road gives users made again, never held before.
    std::uint32_t fresh_uid = 40;
    while ((options.steps == 0 || steps < options.steps) &&
           (options.seconds == 0 || road_clock::now() - started < std::chrono::seconds{options.seconds})) {
        step one = draw_step(chance, cluster, model, fresh_uid, steps + 1);
        prediction expected = predict_step(model, one);
        // A step whose answer the rules leave open is drawn again.
        for (int again = 0; again < 100 && !expected.predicted; ++again) {
            one = draw_step(chance, cluster, model, fresh_uid, steps + 1);
            expected = predict_step(model, one);
        }
        if (!expected.predicted) continue;
        ++steps;
        cluster.step_problems.clear();
        const auto fault_found = [&](const std::vector<std::string> & problems) {
            fmt::print("FAULT found by step {}, seed {}: {}\n", steps, options.seed, one.text());
            for (const auto & problem : problems)
                fmt::print("  {}\n", problem);
            fmt::print("  replay: build/bin/soak_rights --seed {} --steps {} --seconds 0 --verbose\n",
                       options.seed, steps);
            return done(1);
        };
        if (one.kind == step_kind::at_once) {
            const auto problems = run_at_once(cluster, model, one, steps, options.verbose, tally);
            if (problems.empty()) continue;
            return fault_found(problems);
        }
        const auto answered = run_step(cluster, model, one);
        const std::string statement = one.text().substr(one.text().find(": ") + 2);
        ++tally[fmt::format("{}{} 0x{:08X}", one.kind == step_kind::stale_select ? "dropped " : "",
                            statement.substr(0, statement.find_first_of(" (")), answered.code)];
        if (options.verbose)
            fmt::print("step {}: {} -> 0x{:08X} {}\n", steps, one.text(), answered.code, answered.message);
        std::vector<std::string> problems;
        if (!expected.accepts(answered.code))
            problems.push_back(fmt::format("answered 0x{:08X} \"{}\"; the model expects 0x{:08X}",
                                           answered.code, answered.message, expected.code));
        model.apply(one, expected.accepts(answered.code) ? answered.code : expected.code);
        problems.insert(problems.end(), cluster.step_problems.begin(), cluster.step_problems.end());
        auto found = compare_with_model(cluster, model);
        problems.insert(problems.end(), found.begin(), found.end());
        if (one.kind == step_kind::create_user) {
            const auto unchanged = configured_users_unchanged(cluster);
            problems.insert(problems.end(), unchanged.begin(), unchanged.end());
        }
        if (!problems.empty()) return fault_found(problems);
    }
    fmt::print("seed {}: {} steps, {:.0f} s, no difference found\n", options.seed, steps,
               std::chrono::duration<double>(road_clock::now() - started).count());
    std::vector<std::string> counted;
    for (const auto & [what, count] : tally)
        counted.push_back(fmt::format("{} {}", what, count));
    fmt::print("  answers: {}\n", fmt::join(counted, "; "));
    return done(0);
}

} // namespace yvo::soak::rights
