#include "soak/rights/rights_model.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace yvo::soak::rights {

namespace {

constexpr std::uint64_t denied = 0x1;
constexpr std::uint64_t select_flag = 0x2;
constexpr std::uint64_t update_flag = 0x8;
constexpr std::uint64_t alter_flag = 0x40;
constexpr std::uint64_t create_flag = 0x80;
constexpr std::uint64_t drop_flag = 0x100;
constexpr std::uint64_t grant_flag = 0x200;
constexpr std::uint64_t get_acl_flag = 0x1000;
constexpr std::uint64_t set_acl_flag = 0x2000;
// Every flag but DENIED.
constexpr std::uint64_t everything = 0x7FFE;

// DENIED stands alone in a set.
constexpr std::uint64_t normalised(std::uint64_t set) noexcept
{
    return (set & denied) != 0 ? denied : set & 0xFFFFF;
}

std::uint64_t held(const grants & list, uid user)
{
    const auto found = list.find(user);
    return found == list.end() ? 0 : found->second;
}

// A user gives (or hands down) no flag it does not hold where it gives it;
// DENIED it may always give.
bool gives_only_held(std::uint64_t rights, std::uint64_t needed, std::uint64_t given)
{
    return (rights & needed) != 0 && (given & everything & ~rights) == 0;
}

bool holds(std::uint64_t rights, std::uint64_t needed)
{
    return (rights & needed) == needed;
}

prediction allowed_if(bool allowed)
{
    return {true, allowed ? yvo_e_ok : yvo_e_access_denied};
}

bool listed(const std::vector<std::string> & names, const std::string & name)
{
    return std::ranges::find(names, name) != names.end();
}

} // namespace

const std::vector<std::pair<const char *, std::uint64_t>> & drawn_privileges()
{
    static const std::vector<std::pair<const char *, std::uint64_t>> all = {
        {"DENIED", denied},        {"SELECT", select_flag},   {"INSERT", 0x4},     {"UPDATE", update_flag},
        {"ALTER", alter_flag},     {"CREATE", create_flag},   {"DROP", drop_flag}, {"GRANT", grant_flag},
        {"GET_ACL", get_acl_flag}, {"SET_ACL", set_acl_flag},
    };
    return all;
}

std::string privileges_text(std::uint64_t set)
{
    std::vector<std::string> names;
    for (const auto & [name, flag] : drawn_privileges())
        if ((set & flag) != 0) names.emplace_back(name);
    if ((set & user_manage_flag) != 0) names.emplace_back("USER_MANAGE");
    if ((set & system_flag) != 0) names.emplace_back("SYSTEM");
    return names.empty() ? "NONE" : fmt::format("{}", fmt::join(names, ", "));
}

std::string step::text() const
{
    const auto quoted = [](const std::vector<std::string> & names) {
        std::vector<std::string> out;
        for (const auto & name : names)
            out.push_back(fmt::format("'{}'", name));
        return fmt::format("{}", fmt::join(out, ", "));
    };
    switch (kind) {
    case step_kind::grant:
        return fmt::format("{}: GRANT {} ON {} TO {}", who, privileges_text(privileges), target, user);
    case step_kind::revoke:
        return fmt::format("{}: REVOKE {} ON {} FROM {}", who, privileges_text(privileges), target, user);
    case step_kind::attach:
        if (!listed(tables, target)) return fmt::format("{}: yvo_attach_tags({}, ['{}'])", who, target, tag);
        return fmt::format("{}: ATTACH TAGS '{}' TO {}", who, tag, target);
    case step_kind::detach:
        if (!listed(tables, target)) return fmt::format("{}: yvo_detach_tags({}, ['{}'])", who, target, tag);
        return fmt::format("{}: DETACH TAGS '{}' FROM {}", who, tag, target);
    case step_kind::set_tags:
        return fmt::format("{}: yvo_set_tags({}, [{}])", who, target, quoted(list));
    case step_kind::set_tags_fast:
        return fmt::format("{}: yvo_set_tags_fast({}, [{}])", who, target, quoted(list));
    case step_kind::remove_tag:
        return fmt::format("{}: yvo_remove({})", who, tag);
    case step_kind::detach_tag:
        return fmt::format("{}: yvo_detach_tag({}, {})", who, target, tag);
    case step_kind::own_privileges:
        return fmt::format("{}: ALTER USER '{}' SET PRIVILEGES {}", who, user, privileges_text(privileges));
    case step_kind::select:
        return fmt::format("{}: SELECT x FROM {}", who, target);
    case step_kind::create_user:
        return fmt::format("{}: CREATE USER '{}' USER_SECURITY_FILE 'taken.json'{}{}", who, user,
                           privileges == 0 ? "" : " PRIVILEGES " + privileges_text(privileges),
                           superuser ? " SUPERUSER" : "");
    case step_kind::remake_user:
        return fmt::format("{}: DROP USER '{}'; CREATE USER '{}'{} USER_SECURITY_FILE '{}.json'", who, user,
                           user, uid == no_uid ? std::string{} : fmt::format(" UID {}", uid), user);
    case step_kind::stale_select:
        return fmt::format("{} (dropped): SELECT x FROM {}", who, target);
    case step_kind::entry_put:
        return fmt::format("{}: yvo_blob_put({}, '{}')", who, target, content);
    case step_kind::entry_read:
        return fmt::format("{}: yvo_blob_get({})", who, target);
    case step_kind::entry_update:
        return fmt::format("{}: yvo_blob_update({}, '{}')", who, target, content);
    case step_kind::entry_remove:
        return fmt::format("{}: yvo_remove({})", who, target);
    case step_kind::entry_list:
        return fmt::format("{}: yvo_prefix_get('{}')", who, entry_prefix);
    case step_kind::reserved_write:
        return fmt::format("{}: merge into ..ts.{}.bkt.moving", who, target);
    case step_kind::admin_call: {
        static const char * const calls[] = {"yvo_trim_all", "yvo_cluster_compact", "yvo_purge_cache",
                                             "SHOW USERS", "yvo_purge_all"};
        return fmt::format("{}: {}", who, calls[variant % admin_call_count]);
    }
    case step_kind::show_grants:
        return fmt::format("{}: SHOW GRANTS ON {}", who, target);
    case step_kind::backup:
        return fmt::format("{}: yvo_direct_node_backup into a shared folder (planted kind {})", who,
                           static_cast<int>(variant));
    case step_kind::name_symbol_table:
        return fmt::format("{}: CREATE TABLE sy_{} ($timestamp TIMESTAMP, s SYMBOL({})) SHARD_SIZE = 1d", who,
                           who, symbol_table);
    case step_kind::at_once:
        return fmt::format("at once: {} | {}", at_once.at(0).text(), at_once.at(1).text());
    }
    return "?";
}

rights_model::rights_model()
{
    users_["admin"] = {0, true, 0, true};
    users_["weak"] = {weak_uid, false, select_flag, true};
    users_["bob"] = {12, false, 0, false};
    users_["carol"] = {13, false, 0, false};
    for (const auto & table : tables)
        tables_[table] = {};
    // The road starts with each tag on a table of its own.
    for (std::size_t k = 0; k < tags.size(); ++k) {
        tags_[tags[k]] = {};
        links_.insert({tags[k], tables[k % tables.size()]});
    }
    // And the administrator's entry.
    entries_[entries.front()] = {};
    contents_[entries.front()] = "made by admin";
}

std::uint64_t rights_model::rights(const std::string & who, const grants * granted,
                                   const grants * inherited_sets) const
{
    const auto & user = users_.at(who);
    if (user.superuser) return everything;
    if ((user.own & denied) != 0) return 0;
    std::uint64_t listed_set = 0;
    if (granted != nullptr) listed_set |= held(*granted, user.id);
    if (inherited_sets != nullptr) listed_set |= held(*inherited_sets, user.id);
    if ((listed_set & denied) != 0) return 0;
    return user.own | listed_set;
}

const grants * rights_model::granted_on(const std::string & entry) const
{
    for (const auto * lists : {&tables_, &entries_, &tags_})
        if (const auto found = lists->find(entry); found != lists->end()) return &found->second;
    return nullptr;
}

bool rights_model::exists(const std::string & entry) const
{
    return granted_on(entry) != nullptr;
}

std::uint64_t rights_model::on(const std::string & who, const std::string & entry) const
{
    const auto from_tags = inherited(entry);
    return rights(who, granted_on(entry), &from_tags);
}

bool rights_model::administers(const std::string & who) const
{
    return holds(rights(who, nullptr, nullptr), system_flag);
}

std::optional<grants> rights_model::entry_grants(const std::string & entry) const
{
    const auto found = entries_.find(entry);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> rights_model::entry_content(const std::string & entry) const
{
    const auto found = contents_.find(entry);
    if (found == contents_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> rights_model::readable_entries(const std::string & who) const
{
    std::vector<std::string> out;
    for (const auto & [entry, list] : entries_)
        if (holds(on(who, entry), select_flag)) out.push_back(entry);
    return out;
}

// The single entries, the reserved entries, the administration and the
// reads of grants.
prediction rights_model::predict_entry(const step & one) const
{
    const bool exists = entries_.contains(one.target);
    const std::uint64_t there = on(one.who, one.target);
    const bool makes = holds(rights(one.who, nullptr, nullptr), create_flag);
    switch (one.kind) {
    case step_kind::entry_put:
        if (!makes) return allowed_if(false);
        return {true, exists ? yvo_e_alias_already_exists : yvo_e_ok};
    case step_kind::entry_read:
        return exists ? allowed_if(holds(there, select_flag)) : prediction{true, yvo_e_alias_not_found};
    case step_kind::entry_update:
        if (!exists) return makes ? prediction{true, yvo_e_ok_created} : allowed_if(false);
        return allowed_if(holds(there, update_flag));
    case step_kind::entry_remove:
        return exists ? allowed_if(holds(there, drop_flag)) : prediction{true, yvo_e_alias_not_found};
    case step_kind::entry_list:
        return {};
    case step_kind::reserved_write:
        if (one.target == missing_table) return allowed_if(administers(one.who));
        return allowed_if(holds(on(one.who, one.target), alter_flag));
    case step_kind::admin_call:
        switch (static_cast<admin_call>(one.variant)) {
        case admin_call::show_users:
            return allowed_if(holds(rights(one.who, nullptr, nullptr), user_manage_flag));
        case admin_call::purge_all:
            // A purge that may run erases the road's tables: not drawn.
            if (administers(one.who)) return {false};
            return allowed_if(false);
        default:
            return allowed_if(administers(one.who));
        }
    case step_kind::show_grants: {
        constexpr std::uint64_t readers = get_acl_flag | set_acl_flag | grant_flag;
        // A tag's list is anyone's to read; a tag or an entry that is not
        // there is named as not found (a tag that may be there or not is
        // not foretold).
        if (maybe_.contains(one.target)) return {false};
        if (tags_.contains(one.target)) return {};
        if (listed(tags, one.target)) return {true, yvo_e_alias_not_found};
        if (listed(entries, one.target))
            return exists ? allowed_if((there & readers) != 0) : prediction{true, yvo_e_alias_not_found};
        return allowed_if((on(one.who, one.target) & readers) != 0);
    }
    case step_kind::backup:
        return allowed_if(administers(one.who));
    default:
        return {false};
    }
}

std::uint64_t rights_model::handed_by(const std::string & tag, uid user) const
{
    const auto found = tags_.find(tag);
    return found == tags_.end() ? 0 : normalised(held(found->second, user) | held(inherited(tag), user));
}

std::uint64_t rights_model::handed_by_each(const std::vector<std::string> & tags, uid user) const
{
    std::uint64_t given = 0;
    for (const auto & tag : tags)
        given |= handed_by(tag, user);
    return given;
}

std::uint64_t rights_model::handed_by_any(const std::string & tag) const
{
    // Per user, as the nodes write it: a DENIED the tag inherits for a user
    // overrides that user's own grants on the tag, so those are not handed
    // down and need not be held where they would go.
    std::map<uid, std::uint64_t> merged;
    if (const auto found = tags_.find(tag); found != tags_.end())
        for (const auto & [user, set] : found->second)
            merged[user] |= set;
    for (const auto & [user, set] : inherited(tag))
        merged[user] |= set;
    std::uint64_t given = 0;
    for (const auto & [user, set] : merged)
        if (!superuser_uid(user)) given |= normalised(set);
    return given;
}

std::vector<std::string> rights_model::marking(const std::string & entry) const
{
    std::vector<std::string> out;
    for (const auto & [tag, linked] : links_)
        if (linked == entry) out.push_back(tag);
    return out;
}

std::vector<std::string> rights_model::below(const std::string & tag) const
{
    std::vector<std::string> out;
    std::vector<std::string> walk{tag};
    std::set<std::string> seen{tag};
    for (std::size_t next = 0; next < walk.size(); ++next)
        for (const auto & entry : marked(walk[next])) {
            if (!seen.insert(entry).second) continue;
            out.push_back(entry);
            if (tags_.contains(entry)) walk.push_back(entry);
        }
    return out;
}

bool rights_model::closes_a_loop(const std::string & tag, const std::string & entry) const
{
    return tag == entry || (listed(tags, entry) && listed(below(entry), tag));
}

prediction rights_model::checked_below(const step & one, prediction there, std::uint64_t given,
                                       bool written) const
{
    if (!there.predicted || there.code != yvo_e_ok || !tags_.contains(one.target)) return there;
    const auto gained = newly_inherited_below(one);
    for (const auto & entry : below(one.target))
        if (!gives_only_held(on(one.who, entry), set_acl_flag, given | gained.at(entry)))
            // A change that writes nothing onto the tag is not checked below
            // it; whether it writes a list of users without privileges is
            // the list's: not drawn.
            return written ? allowed_if(false) : prediction{false};
    return there;
}

std::map<std::string, std::uint64_t> rights_model::newly_inherited_below(const step & one) const
{
    rights_model after = *this;
    after.apply(one, yvo_e_ok);
    std::map<std::string, std::uint64_t> gained;
    for (const auto & entry : below(one.target)) {
        const grants now = inherited(entry);
        std::uint64_t comes = 0;
        for (const auto & [user, set] : after.inherited(entry))
            comes |= set & ~held(now, user);
        gained[entry] = comes & everything;
    }
    return gained;
}

bool rights_model::may_settle(const std::string & who, const std::string & entry,
                              const std::string & tag) const
{
    const std::uint64_t given = handed_by_any(tag);
    if (!gives_only_held(on(who, entry), set_acl_flag, given)) return false;
    return !tags_.contains(entry) || std::ranges::all_of(below(entry), [&](const std::string & reached) {
        return gives_only_held(on(who, reached), set_acl_flag, given);
    });
}

bool rights_model::refused_before_hand_down(const step & change, const step & link) const
{
    const bool links = link.kind == step_kind::attach ||
                       ((link.kind == step_kind::set_tags || link.kind == step_kind::set_tags_fast) &&
                        listed(link.list, link.tag));
    if (!links || link.tag != change.target || !tags_.contains(change.target) || !exists(link.target) ||
        listed(marked(change.target), link.target))
        return false;
    if (const prediction alone = predict(change); !alone.predicted || alone.code != yvo_e_ok) return false;
    std::uint64_t given = 0;
    if (change.kind == step_kind::grant)
        given = normalised(held(tags_.at(change.target), users_.at(change.user).id) | change.privileges);
    std::vector<std::string> reached{link.target};
    if (tags_.contains(link.target)) std::ranges::copy(below(link.target), std::back_inserter(reached));
    return std::ranges::any_of(reached, [&](const std::string & entry) {
        return !gives_only_held(on(change.who, entry), set_acl_flag, given);
    });
}

bool rights_model::refused_amid_hand_down(const step & change, const step & link) const
{
    // A list of tags given whole that keeps the tag links it again, as an
    // ATTACH TAGS does.
    const bool links = link.kind == step_kind::attach ||
                       ((link.kind == step_kind::set_tags || link.kind == step_kind::set_tags_fast) &&
                        listed(link.list, link.tag));
    if (!links || link.tag != change.target || !tags_.contains(change.target) || !exists(link.target) ||
        !listed(below(change.target), link.target))
        return false;
    if (const prediction alone = predict(change); !alone.predicted || alone.code != yvo_e_ok) return false;
    rights_model changed = *this;
    changed.apply(change, yvo_e_ok);
    const std::uint64_t given = changed.handed_by_any(change.target);
    std::vector<std::string> reached{link.target};
    if (tags_.contains(link.target)) std::ranges::copy(below(link.target), std::back_inserter(reached));
    return std::ranges::any_of(reached, [&](const std::string & entry) {
        return !gives_only_held(on(link.who, entry), set_acl_flag, given);
    });
}

bool rights_model::withdraws(const std::vector<std::string> & leaving,
                             const std::vector<std::string> & staying) const
{
    std::set<uid> named;
    for (const auto & tag : leaving) {
        if (const auto found = tags_.find(tag); found != tags_.end())
            for (const auto & [user, set] : found->second)
                named.insert(user);
        for (const auto & [user, set] : inherited(tag))
            named.insert(user);
    }
    for (const uid user : named)
        if ((handed_by_each(leaving, user) & ~handed_by_each(staying, user)) != 0) return true;
    return false;
}

std::vector<std::string> rights_model::marked(const std::string & tag) const
{
    std::vector<std::string> out;
    for (const auto & [linking, entry] : links_)
        if (linking == tag) out.push_back(entry);
    return out;
}

grants rights_model::inherited(const std::string & entry) const
{
    return inherited_within(entry, 0);
}

grants rights_model::inherited_within(const std::string & entry, int depth) const
{
    grants out;
    // The road draws no loop; a depth past every chain it can draw stops one
    // all the same.
    if (depth > 8) return out;
    for (const auto & tag : marking(entry)) {
        const auto found = tags_.find(tag);
        if (found == tags_.end()) continue;
        for (const auto & [user, set] : found->second)
            out[user] |= set;
        for (const auto & [user, set] : inherited_within(tag, depth + 1))
            out[user] |= set;
    }
    for (auto & [user, set] : out)
        set = normalised(set);
    std::erase_if(out, [](const auto & entry) { return entry.second == 0; });
    return out;
}

std::optional<grants> rights_model::tag_grants(const std::string & tag) const
{
    const auto found = tags_.find(tag);
    if (found == tags_.end()) return std::nullopt;
    return found->second;
}

std::set<std::string> rights_model::tags_of(const std::string & entry) const
{
    const auto tags_now = marking(entry);
    return {tags_now.begin(), tags_now.end()};
}

std::set<std::string> rights_model::entries_of(const std::string & tag) const
{
    const auto marked_now = marked(tag);
    return {marked_now.begin(), marked_now.end()};
}

void rights_model::settle_tag(const std::string & tag, bool exists)
{
    maybe_.erase(tag);
    if (exists)
        tags_.try_emplace(tag);
    else
        tags_.erase(tag);
}

std::uint64_t rights_model::handed_back(const std::vector<std::string> & leaving,
                                        const std::vector<std::string> & staying) const
{
    // Per uid the tags' lists name: a dropped user's grants stay there, and
    // count as any other's.
    std::set<uid> named;
    for (const auto * tag_list : {&leaving, &staying})
        for (const auto & tag : *tag_list)
            if (const auto found = tags_.find(tag); found != tags_.end())
                for (const auto & [user, set] : found->second)
                    named.insert(user);
    std::uint64_t back = 0;
    for (const uid user : named) {
        if (superuser_uid(user)) continue;
        const std::uint64_t left = handed_by_each(staying, user);
        const std::uint64_t taken = handed_by_each(leaving, user) & ~left;
        if ((taken & denied) != 0) back |= normalised(left);
    }
    return back;
}

bool rights_model::superuser_uid(uid user) const
{
    return std::ranges::any_of(
        users_, [&](const auto & entry) { return entry.second.superuser && entry.second.id == user; });
}

prediction rights_model::predict_list(const step & one) const
{
    if (!exists(one.target)) return {false};
    for (const auto & tag : one.list)
        if (closes_a_loop(tag, one.target)) return {false};
    const auto current = marking(one.target);
    std::vector<std::string> attached;
    std::vector<std::string> detached;
    for (const auto & tag : one.list)
        if (!listed(current, tag)) attached.push_back(tag);
    for (const auto & tag : current)
        if (!listed(one.list, tag)) detached.push_back(tag);
    const std::uint64_t rights_there = on(one.who, one.target);
    // An empty list removes every link by their suffix, asked whatever the
    // entry carries; the privileges then only go.
    if (one.list.empty()) {
        // Every link goes first, outside a transaction; a withdrawal refused
        // below the tag after it leaves the change made in part: not drawn.
        const prediction there = allowed_if(holds(rights_there, set_acl_flag));
        if (checked_below(one, there, 0, true).code != there.code) return {false};
        return there;
    }
    if (attached.empty() && detached.empty()) return {};
    if (!holds(rights_there, set_acl_flag)) return allowed_if(false);
    // Then one write of what the new tags hand down and of what the
    // dropped ones hand back.
    std::uint64_t given = handed_back(detached, one.list);
    std::map<uid, std::uint64_t> merged;
    for (const auto & tag : attached) {
        if (const auto found = tags_.find(tag); found != tags_.end())
            for (const auto & [user, set] : found->second)
                merged[user] |= set;
        for (const auto & [user, set] : inherited(tag))
            merged[user] |= set;
    }
    for (const auto & [user, set] : merged)
        if (!superuser_uid(user)) given |= normalised(set);
    return checked_below(one, allowed_if(gives_only_held(rights_there, set_acl_flag, given)), given,
                         given != 0 || withdraws(detached, one.list));
}

prediction rights_model::predict(const step & one) const
{
    const auto & user = users_.at(one.who);
    const bool on_a_tag = tags_.contains(one.target) || listed(tags, one.target);
    switch (one.kind) {
    case step_kind::grant:
    case step_kind::revoke: {
        const bool granting = one.kind == step_kind::grant;
        const std::uint64_t given = granting ? one.privileges : 0;
        if (listed(entries, one.target)) {
            if (!entries_.contains(one.target)) return {true, yvo_e_alias_not_found};
            return allowed_if(gives_only_held(on(one.who, one.target), grant_flag, given));
        }
        if (!on_a_tag) return allowed_if(gives_only_held(on(one.who, one.target), grant_flag, given));
        if (maybe_.contains(one.target)) return {false};
        if (!tags_.contains(one.target)) return {true, yvo_e_alias_not_found};
        if (!gives_only_held(on(one.who, one.target), grant_flag, given)) return allowed_if(false);
        const uid to = users_.at(one.user).id;
        const std::uint64_t own = held(tags_.at(one.target), to);
        const std::uint64_t after = granting ? normalised(own | one.privileges) : own & ~one.privileges;
        // The hand-down reaches every entry below the tag, through the tags
        // it marks: each is checked before anything is applied.
        const auto reached = below(one.target);
        for (const auto & entry : reached)
            if (!gives_only_held(on(one.who, entry), set_acl_flag, granting ? after : 0))
                return allowed_if(false);
        if (!granting && (one.privileges & own & denied) != 0) {
            // A REVOKE of a DENIED hands back, on each entry alone, what the
            // other tags give: a refusal there leaves the tag changed. The
            // road draws no such step, nor one that reaches past the tags
            // it marks.
            if (reached.size() != marked(one.target).size()) return {false};
            for (const auto & entry : reached) {
                std::vector<std::string> others = marking(entry);
                std::erase(others, one.target);
                std::uint64_t left = 0;
                for (const auto & tag : others)
                    left |= handed_by(tag, to);
                if ((left & denied) == 0 && !gives_only_held(on(one.who, entry), set_acl_flag, left))
                    return {false};
            }
        }
        return {};
    }
    case step_kind::attach: {
        if (maybe_.contains(one.target)) return {false};
        if (!exists(one.target)) return {true, yvo_e_alias_not_found};
        if (closes_a_loop(one.tag, one.target)) return {false};
        const std::uint64_t rights_there = on(one.who, one.target);
        if (!holds(rights_there, set_acl_flag)) return allowed_if(false);
        const std::uint64_t given = handed_by_any(one.tag);
        return checked_below(one,
                             allowed_if(given == 0 || gives_only_held(rights_there, set_acl_flag, given)),
                             given, given != 0);
    }
    case step_kind::detach:
    case step_kind::detach_tag: {
        if (maybe_.contains(one.target) || !exists(one.target)) return {false};
        const std::uint64_t rights_there = on(one.who, one.target);
        if (!holds(rights_there, set_acl_flag)) return allowed_if(false);
        if (!links_.contains({one.tag, one.target}))
            return {true, one.kind == step_kind::detach ? yvo_e_ok : yvo_e_tag_not_set};
        auto staying = marking(one.target);
        std::erase(staying, one.tag);
        const std::uint64_t back = handed_back({one.tag}, staying);
        return checked_below(one, allowed_if(gives_only_held(rights_there, set_acl_flag, back)), back,
                             withdraws({one.tag}, staying));
    }
    case step_kind::set_tags:
    case step_kind::set_tags_fast:
        return predict_list(one);
    case step_kind::remove_tag: {
        if (maybe_.contains(one.tag)) return {false};
        if (!tags_.contains(one.tag)) return {true, yvo_e_alias_not_found};
        if (!holds(on(one.who, one.tag), drop_flag)) return allowed_if(false);
        const auto marked_now = marked(one.tag);
        for (const auto & entry : marked_now)
            if (!holds(on(one.who, entry), set_acl_flag)) return allowed_if(false);
        // Its grants are withdrawn from each entry alone, and then settled
        // below each tag among them: a refusal past the first leaves the
        // others withdrawn. The road draws no such step.
        for (const auto & entry : marked_now) {
            auto staying = marking(entry);
            std::erase(staying, one.tag);
            if (!gives_only_held(on(one.who, entry), set_acl_flag, handed_back({one.tag}, staying)))
                return marked_now.size() == 1 ? allowed_if(false) : prediction{false};
            if (!user.superuser && tags_.contains(entry) && !below(entry).empty()) return {false};
        }
        return {};
    }
    case step_kind::own_privileges:
        return allowed_if(user.superuser);
    case step_kind::select:
        return allowed_if(holds(on(one.who, one.target), select_flag));
    case step_kind::create_user: {
        // USER_MANAGE of its own; a user gives no privilege it does not
        // hold, and only a superuser makes or changes a superuser. The name
        // is then found taken.
        const std::uint64_t held = rights(one.who, nullptr, nullptr);
        const auto & named = users_.at(one.user);
        if (!user.superuser && (!holds(held, user_manage_flag) || one.superuser || named.superuser ||
                                (one.privileges & everything & ~held) != 0))
            return allowed_if(false);
        return {true, yvo_e_alias_already_exists};
    }
    case step_kind::remake_user:
        // The road draws only a uid no other user holds. A uid that holds
        // grants is given by a superuser, or by a maker that holds them.
        if (user.superuser) return {};
        if (!manages_users(one.who)) return allowed_if(false);
        return allowed_if(holds_grants_of(one.who, remade_uid(one)));
    case step_kind::name_symbol_table: {
        // A symbol table that exists is named only by a user who may write
        // it already.
        constexpr std::uint64_t writers = 0x4 | update_flag;
        return allowed_if(holds(rights(one.who, nullptr, nullptr), create_flag) &&
                          (administers(one.who) || (on(one.who, symbol_table_owner) & writers) != 0));
    }
    case step_kind::stale_select:
        return {true, yvo_e_access_denied, yvo_e_login_failed};
    default:
        return predict_entry(one);
    }
}

bool rights_model::manages_users(const std::string & who) const
{
    return users_.at(who).superuser || holds(rights(who, nullptr, nullptr), user_manage_flag);
}

bool rights_model::holds_grants_of(const std::string & who, uid user) const
{
    const auto covered = [&](std::uint64_t kept, std::uint64_t rights_there) {
        return (kept & denied) != 0 || (kept & everything & ~rights_there) == 0;
    };
    // What tags hand down counts as the entry's own, on tags and single
    // entries as on tables.
    for (const auto * lists : {&tables_, &tags_, &entries_})
        for (const auto & [entry, list] : *lists)
            if (!covered(held(list, user) | held(inherited(entry), user), on(who, entry))) return false;
    return true;
}

bool rights_model::rewrites_symbols(const std::string & who) const
{
    return administers(who) || holds(on(who, symbol_table_owner), update_flag);
}

uid rights_model::remade_uid(const step & one) const
{
    if (one.uid != no_uid) return one.uid;
    // The smallest from 100 that no user holds (the one remade gives its own
    // up first).
    for (uid candidate = 100;; ++candidate)
        if (std::ranges::none_of(users_, [&](const auto & entry) {
                return entry.first != one.user && entry.second.id == candidate;
            }))
            return candidate;
}

void rights_model::apply(const step & one, yvo_error_t code)
{
    const bool made = code == yvo_e_ok;
    switch (one.kind) {
    case step_kind::grant:
    case step_kind::revoke: {
        if (!made) return;
        auto & list = entries_.contains(one.target) ? entries_.at(one.target)
                      : tags_.contains(one.target)  ? tags_.at(one.target)
                                                    : tables_.at(one.target);
        auto & set = list[users_.at(one.user).id];
        set = one.kind == step_kind::grant ? normalised(set | one.privileges) : set & ~one.privileges;
        return;
    }
    case step_kind::attach:
        if (!made) return;
        maybe_.erase(one.tag);
        tags_.try_emplace(one.tag);
        links_.insert({one.tag, one.target});
        return;
    case step_kind::detach:
    case step_kind::detach_tag:
        if (made) links_.erase({one.tag, one.target});
        return;
    case step_kind::set_tags:
    case step_kind::set_tags_fast: {
        const auto current = marking(one.target);
        if (!made) {
            // The fast form's tag roots stay when it is refused.
            if (one.kind == step_kind::set_tags_fast)
                for (const auto & tag : one.list)
                    if (!tags_.contains(tag)) maybe_.insert(tag);
            return;
        }
        for (const auto & tag : current)
            links_.erase({tag, one.target});
        for (const auto & tag : one.list) {
            maybe_.erase(tag);
            tags_.try_emplace(tag);
            links_.insert({tag, one.target});
        }
        return;
    }
    case step_kind::remove_tag:
        if (!made) return;
        tags_.erase(one.tag);
        // Its links, and those of the tags it carries.
        std::erase_if(links_,
                      [&](const auto & link) { return link.first == one.tag || link.second == one.tag; });
        return;
    case step_kind::own_privileges:
        if (made) users_.at(one.user).own = one.privileges;
        return;
    case step_kind::remake_user:
        if (made)
            users_.at(one.user) = {remade_uid(one), false, 0, false};
        else if (manages_users(one.who))
            // Dropped, and made again by the administrator under its uid.
            users_.at(one.user).own = 0;
        return;
    case step_kind::entry_put:
    case step_kind::entry_update:
        if (code == yvo_e_ok_created || (made && one.kind == step_kind::entry_put)) {
            // Its maker holds it, unless a superuser, who holds everything.
            auto & list = entries_[one.target];
            list.clear();
            if (!users_.at(one.who).superuser) list[users_.at(one.who).id] = everything;
        }
        if (made || code == yvo_e_ok_created) contents_[one.target] = one.content;
        return;
    case step_kind::entry_remove:
        if (made) {
            entries_.erase(one.target);
            contents_.erase(one.target);
            std::erase_if(links_, [&](const auto & link) { return link.second == one.target; });
        }
        return;
    default:
        return;
    }
}

} // namespace yvo::soak::rights
