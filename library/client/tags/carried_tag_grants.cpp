#include "client/tags/carried_tag_grants.hpp"

#include "client/entries/acl_requests.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/tags/entry_type_lookup.hpp"
#include "client/tags/tag_queries.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace yvo::client {

namespace detail {

namespace {

constexpr std::uint64_t denied_bit = 0x1;

// What a list hands down to one user: its own and its inherited set.
std::uint64_t handed_down_by(const auth::acl & list, auth::uid_t user)
{
    const auto found = list.entries().find(user);
    return found == list.entries().end() ? 0 : found->second.specific | found->second.parent;
}

} // namespace

yvo_error_t tag_list_reads::read(node_client_base & handle, const std::string & tag, const auth::acl *& list)
{
    if (const auto known = lists_.find(tag); known != lists_.end()) {
        list = &known->second;
        return yvo_e_ok;
    }
    auth::acl read;
    if (const yvo_error_t error = get_acl(handle, make_alias(tag), read); error != yvo_e_ok) return error;
    list = &lists_.emplace(tag, std::move(read)).first->second;
    return yvo_e_ok;
}

yvo_error_t carried_tag_grants(node_client_base & handle, const alias<> & entry,
                               std::span<const std::string> leaving, std::span<const alias<>> staying,
                               const auth::acl & users, tag_list_reads & reads, auth::acl_withdrawal & out)
{
    std::vector<std::string> carried;
    if (const yvo_error_t listed = linked_tags(handle, entry, carried); listed != yvo_e_ok) return listed;
    for (const auto & tag : staying)
        carried.push_back(tag.name);
    std::sort(carried.begin(), carried.end());
    carried.erase(std::unique(carried.begin(), carried.end()), carried.end());
    std::vector<std::pair<auth::uid_t, auth::acl::entry_privileges>> given;
    for (const auto & tag : carried) {
        if (std::find(leaving.begin(), leaving.end(), tag) != leaving.end()) continue;
        const auth::acl * list = nullptr;
        if (const yvo_error_t read = reads.read(handle, tag, list); read != yvo_e_ok) return read;
        for (const auto & [user, privileges] : users.entries())
            if (const std::uint64_t set = handed_down_by(*list, user); set != 0)
                given.push_back({user, {set, 0}});
    }
    out.merge_all(std::move(given), auth::privilege_merge::withdrawn);
    return yvo_e_ok;
}

kept_change keep_carried(std::uint64_t removed, std::uint64_t carried) noexcept
{
    const std::uint64_t taken = removed & ~carried;
    return {taken, (taken & denied_bit) != 0 ? carried : 0};
}

kept_withdrawal keep_carried(const auth::acl_withdrawal & withdrawn, const auth::acl_withdrawal & carried)
{
    kept_withdrawal kept;
    std::vector<std::pair<auth::uid_t, auth::acl::entry_privileges>> taken;
    for (const auto & [user, privileges] : withdrawn.entries()) {
        const std::uint64_t left = handed_down_by(carried, user);
        const auth::acl::entry_privileges still{privileges.specific & ~left, privileges.parent & ~left};
        if ((still.specific | still.parent) == 0) continue;
        taken.push_back({user, still});
        if (const kept_change change = keep_carried(still.specific | still.parent, left);
            change.handed_back != 0)
            kept.handed_back.add_parent(user, change.handed_back);
    }
    kept.withdrawn.merge_all(std::move(taken), auth::privilege_merge::withdrawn);
    return kept;
}

yvo_error_t withdraw_keeping_carried(node_client_base & handle, const alias<> & entry,
                                     const auth::acl_withdrawal & withdrawn,
                                     std::span<const std::string> leaving, std::span<const alias<>> staying,
                                     tag_list_reads & reads, const auth::acl & also_handed_down)
{
    if (withdrawn.empty() && also_handed_down.empty()) return yvo_e_ok;
    kept_withdrawal kept;
    if (!withdrawn.empty()) {
        auth::acl_withdrawal carried;
        if (const yvo_error_t read =
                carried_tag_grants(handle, entry, leaving, staying, withdrawn, reads, carried);
            read != yvo_e_ok)
            return read;
        kept = keep_carried(withdrawn, carried);
    }
    // What the attached tags hand down takes nothing of what is withdrawn:
    // the withdrawal leaves what every carried tag, those among them, gives.
    kept.handed_back.merge(also_handed_down);
    if (kept.withdrawn.empty() && kept.handed_back.empty()) return yvo_e_ok;
    return copy_inherited_acls(handle, entry, kept.handed_back, kept.withdrawn);
}

namespace {

// What `entry` inherits that its tags no longer hand down, and what they
// hand down that it does not inherit yet, user by user; and what the tags
// it carries but those of `named` (plan_settle's) hand down.
struct settle_plan
{
    auth::acl handed;
    auth::acl_withdrawal withdrawn;
    auth::acl by_unnamed;

    bool empty() const noexcept { return handed.empty() && withdrawn.empty(); }
};

std::uint64_t parent_of(const auth::acl & list, auth::uid_t user)
{
    const auto found = list.entries().find(user);
    return found == list.entries().end() ? std::uint64_t{0} : found->second.parent;
}

yvo_error_t plan_settle(node_client_base & handle, const alias<> & entry, settle_plan & plan,
                        bool * unreadable, std::span<const alias<>> named = {})
{
    if (unreadable != nullptr) *unreadable = false;
    // The entry's list first, its links and their tags' lists after: every
    // change writes the tag's side (the link, the tag's list, what a tag
    // inherits) before the entry's list, so that what the plan finds there
    // is never newer than what it reads of the tags. Read the other way
    // round, a hand-down beside it could reach a tag after the read of that
    // tag and then the entry before the read of the entry, and the plan
    // would take it away again.
    auth::acl current;
    if (const yvo_error_t read = get_acl(handle, entry, current); read != yvo_e_ok) {
        if (unreadable != nullptr) *unreadable = read == yvo_e_access_denied;
        return read;
    }
    std::vector<std::string> carried;
    if (const yvo_error_t listed = linked_tags(handle, entry, carried); listed != yvo_e_ok) return listed;
    tag_list_reads reads;
    std::vector<std::pair<auth::uid_t, auth::acl::entry_privileges>> given;
    std::vector<std::pair<auth::uid_t, auth::acl::entry_privileges>> given_by_unnamed;
    for (const auto & tag : carried) {
        const auth::acl * list = nullptr;
        if (const yvo_error_t read = reads.read(handle, tag, list); read != yvo_e_ok) return read;
        const bool is_named =
            std::ranges::any_of(named, [&tag](const alias<> & one) { return one.name == tag; });
        for (const auto & [user, privileges] : list->entries()) {
            given.push_back({user, {0, privileges.specific | privileges.parent}});
            if (!is_named) given_by_unnamed.push_back(given.back());
        }
    }
    auth::acl wanted;
    wanted.merge_all(std::move(given));
    plan.by_unnamed.merge_all(std::move(given_by_unnamed));
    std::vector<std::pair<auth::uid_t, auth::acl::entry_privileges>> taken;
    const auto settle = [&](auth::uid_t user) {
        const std::uint64_t now = parent_of(current, user);
        const std::uint64_t due = parent_of(wanted, user);
        if (now == due) return;
        if ((now & ~due) != 0) taken.push_back({user, {0, now & ~due}});
        if ((due & ~now) != 0) plan.handed.add_parent(user, due & ~now);
    };
    for (const auto & [user, privileges] : current.entries())
        settle(user);
    for (const auto & [user, privileges] : wanted.entries())
        if (!current.entries().contains(user)) settle(user);
    plan.withdrawn.merge_all(std::move(taken), auth::privilege_merge::withdrawn);
    return yvo_e_ok;
}

} // namespace

yvo_error_t settle_inherited(node_client_base & handle, const alias<> & entry, bool * changed,
                             bool * unreadable)
{
    if (changed != nullptr) *changed = false;
    settle_plan plan;
    if (const yvo_error_t planned = plan_settle(handle, entry, plan, unreadable); planned != yvo_e_ok)
        return planned;
    if (plan.empty()) return yvo_e_ok;
    const yvo_error_t sent = copy_inherited_acls(handle, entry, plan.handed, plan.withdrawn);
    if (sent == yvo_e_alias_not_found) return yvo_e_ok;
    if (changed != nullptr) *changed = true;
    return sent;
}

std::optional<std::string> first_unsettled(node_client_base & handle, std::span<const std::string> entries)
{
    for (const auto & name : entries) {
        settle_plan plan;
        const yvo_error_t planned = plan_settle(handle, make_alias(name), plan, nullptr);
        if (planned == yvo_e_alias_not_found) continue;
        if (planned != yvo_e_ok || !plan.empty()) return name;
    }
    return std::nullopt;
}

namespace {

bool names_a_tag(node_client_base & handle, const std::string & name)
{
    const entry_type_lookup found = get_type(handle, make_alias(name));
    return found.error == yvo_e_ok && found.type == kernel::entry_type::tag;
}

// What a settling of `entry` the nodes refused leaves to the change of
// links, read again. Nothing when the entry inherits by now what its tags
// hand down, or lacks only what tags other than `named` hand down, with
// nothing to take away: what those tags hand down changed beside the change
// of links, and that change writes it below them itself (a GRANT on a tag
// reaches every entry the tag marks, and through the tags among them those
// they mark). Nothing either when its user may no longer read the entry's
// list: a DENIED handed down there beside the change, after the settling
// read the list, left the user nothing to write there.
enum class refused_settling
{
    owed,
    left_beside,
    unreadable,
};

refused_settling left_by_refused_settling(node_client_base & handle, const alias<> & entry,
                                          std::span<const alias<>> named)
{
    settle_plan plan;
    bool unreadable = false;
    const yvo_error_t planned = plan_settle(handle, entry, plan, &unreadable, named);
    if (unreadable) return refused_settling::unreadable;
    if (planned != yvo_e_ok || !plan.withdrawn.empty()) return refused_settling::owed;
    const bool beside = std::ranges::all_of(plan.handed.entries(), [&plan](const auto & lacked) {
        return (lacked.second.parent & ~parent_of(plan.by_unnamed, lacked.first)) == 0;
    });
    return beside ? refused_settling::left_beside : refused_settling::owed;
}

// The settling of `entry`, below a tag that a GRANT or a REVOKE on a tag
// reached, refused. The nodes checked the statement on every entry below
// the tag when they took it: one that refuses it now was linked below the
// tag beside the statement, or its user's rights there changed since. A
// GRANT's own part is written alone first: its user may hold there what it
// gives, but not yet what the tags hand the user itself through a link
// made beside. Refused too, the entry is read again. Found inheriting what
// its tags hand down, or lacking, with nothing to take away, more than the
// statement's own part (what its tags hand other users, or the user other
// privileges), it is left to the change of links beside: the nodes took
// that change after the statement, so that its copy of the tags' lists,
// read after it, writes the statement's change there too. Lacking only the
// statement's part, or holding what the statement takes away, it owes the
// statement its change: access denied. `written` tells whether the part
// alone went through; the entry is then read again, and one holding what
// its tags do not hand down (a link taken off beside the write) owes the
// statement its answer too.
yvo_error_t judge_refused_hand_down(node_client_base & handle, const alias<> & entry,
                                    const statement_hand_down & statement, bool & written)
{
    written = false;
    if (statement.granted != 0) {
        acl_change_loss unused;
        const yvo_error_t alone =
            set_inherited_acl(handle, entry, std::string{statement.user}, statement.granted, 0,
                              statement.loss != nullptr ? *statement.loss : unused);
        if (alone == yvo_e_alias_not_found) return yvo_e_ok;
        if (alone != yvo_e_access_denied && alone != yvo_e_ok) return alone;
        if (alone == yvo_e_ok) {
            written = true;
            settle_plan after;
            const bool kept =
                plan_settle(handle, entry, after, nullptr) == yvo_e_ok && after.withdrawn.empty();
            return kept ? yvo_e_ok : yvo_e_access_denied;
        }
    }
    settle_plan plan;
    if (plan_settle(handle, entry, plan, nullptr) != yvo_e_ok || !plan.withdrawn.empty())
        return yvo_e_access_denied;
    const auto & lacked = plan.handed.entries();
    const bool beyond_the_statement =
        lacked.size() > 1 || std::ranges::any_of(lacked, [&statement](const auto & one) {
            return (one.second.parent & ~statement.granted) != 0;
        });
    if (!lacked.empty() && !beyond_the_statement) return yvo_e_access_denied;
    log::emit(log::level::info,
              "entry {} refused to be settled after privileges on a tag above it changed for '{}': it "
              "inherits them, or a change of its links beside the statement hands them down",
              entry.name, statement.user);
    return yvo_e_ok;
}

// The settling of `entry`, below a tag whose links changed, refused, the
// entry read again: `unreadable` when its user may no longer read the
// entry's list (a DENIED a GRANT beside the change handed down there after
// the settling read it left the user nothing to write there), access
// denied unless the entry by now inherits what its tags hand down.
yvo_error_t judge_refused_settling(node_client_base & handle, const alias<> & entry, bool & unreadable)
{
    settle_plan plan;
    const yvo_error_t planned = plan_settle(handle, entry, plan, &unreadable);
    if (unreadable) return yvo_e_ok;
    if (planned != yvo_e_ok || !plan.empty()) return yvo_e_access_denied;
    log::emit(log::level::info,
              "entry {} refused to be settled below a tag whose links changed: it inherits by now what its "
              "tags hand down",
              entry.name);
    return yvo_e_ok;
}

} // namespace

yvo_error_t settle_below(node_client_base & handle, const alias<> & tag,
                         const statement_hand_down * statement)
{
    std::vector<std::string> walk{tag.name};
    std::set<std::string> walked{tag.name};
    for (std::size_t next = 0; next < walk.size(); ++next) {
        std::vector<std::string> marked;
        if (const yvo_error_t listed = tagged_entries(handle, make_alias(walk[next]), marked);
            listed != yvo_e_ok)
            return listed;
        for (const auto & name : marked) {
            bool changed = false;
            bool unreadable = false;
            yvo_error_t settled = settle_inherited(handle, make_alias(name), &changed, &unreadable);
            if (settled == yvo_e_access_denied && !unreadable) {
                if (statement != nullptr) {
                    settled = judge_refused_hand_down(handle, make_alias(name), *statement, changed);
                } else {
                    settled = judge_refused_settling(handle, make_alias(name), unreadable);
                    changed = false;
                }
            }
            // The nodes checked the change on every entry below the tag,
            // each then readable to its user: one it may no longer read (a
            // DENIED the change's own hand-down gave the user there, or a
            // GRANT beside a change of links) it could write nothing on
            // either.
            if (unreadable) {
                log::emit(
                    log::level::info,
                    "the privileges entry {} inherits were not read again below tag {}: the user may no "
                    "longer read them",
                    name, walk[next]);
                continue;
            }
            if (is_failure(settled)) return settled;
            if (!changed || walked.contains(name) || !names_a_tag(handle, name)) continue;
            walked.insert(name);
            walk.push_back(name);
        }
    }
    return yvo_e_ok;
}

yvo_error_t settle_below_each(node_client_base & handle, std::span<const std::string> tags,
                              const statement_hand_down * statement)
{
    for (const auto & name : tags)
        if (const yvo_error_t settled = settle_below(handle, make_alias(name), statement);
            is_failure(settled))
            return settled;
    return yvo_e_ok;
}

yvo_error_t settle_after_hand_down(node_client_base & handle, const alias<> & tag,
                                   const tagged_entries_reached & reached,
                                   const statement_hand_down & statement)
{
    if (!reached.entries.empty()) {
        std::vector<std::string> still;
        if (const yvo_error_t listed = tagged_entries(handle, tag, still); listed != yvo_e_ok) return listed;
        std::sort(still.begin(), still.end());
        for (const auto & name : reached.entries)
            if (!std::binary_search(still.begin(), still.end(), name))
                if (const yvo_error_t settled = settle_inherited(handle, make_alias(name));
                    is_failure(settled))
                    return settled;
    }
    return settle_below_each(handle, reached.tags, &statement);
}

yvo_error_t settle_after_link_change(node_client_base & handle, const alias<> & entry, bool handed,
                                     std::span<const alias<>> named)
{
    bool changed = false;
    // A user who may not read the entry's list changed none of its links:
    // each link written or taken off needs SET_ACL there, which lets it read
    // the list. (A change of its tags that asked for nothing new, one that
    // lost its right since, left nothing to settle.) A user who may read it
    // but not write what a tag the change names now hands down, which a
    // GRANT on it beside the change gave, leaves it in part, and the answer
    // says so. What only the tags it did not name hand down, the change of
    // those tags beside it is handing down itself, and a user the change
    // beside left nothing there may write nothing: the change of links
    // stands whole (left_by_refused_settling).
    bool unreadable = false;
    yvo_error_t settled = settle_inherited(handle, entry, &changed, &unreadable);
    if (settled == yvo_e_access_denied && !unreadable) {
        switch (left_by_refused_settling(handle, entry, named)) {
        case refused_settling::owed:
            break;
        case refused_settling::unreadable:
            unreadable = true;
            break;
        case refused_settling::left_beside:
            log::emit(log::level::info,
                      "entry {} does not inherit yet what tags a change of its links left as they were hand "
                      "down, which its user may not write there: the change of those tags beside it hands it "
                      "down",
                      entry.name);
            settled = yvo_e_ok;
            changed = false;
            break;
        }
    }
    if (unreadable) {
        log::emit(log::level::info,
                  "the privileges entry {} inherits were not read again after a change of its tags: the user "
                  "may not read them",
                  entry.name);
        return yvo_e_ok;
    }
    if (is_failure(settled)) return settled;
    if (!(changed || handed) || !names_a_tag(handle, entry.name)) return yvo_e_ok;
    return settle_below(handle, entry);
}

yvo_error_t settle_below_tags(node_client_base & handle, std::span<const std::string> entries)
{
    for (const auto & name : entries)
        if (names_a_tag(handle, name))
            if (const yvo_error_t settled = settle_below(handle, make_alias(name)); is_failure(settled))
                return settled;
    return yvo_e_ok;
}

std::vector<auth::uid_t> changed_users(const auth::acl & before, const auth::acl & after)
{
    std::vector<auth::uid_t> changed;
    const auto own = [](const auth::acl & list, auth::uid_t user) {
        const auto found = list.entries().find(user);
        return found == list.entries().end() ? 0 : found->second.specific;
    };
    for (const auto & [user, privileges] : before.entries())
        if (own(after, user) != privileges.specific) changed.push_back(user);
    for (const auto & [user, privileges] : after.entries())
        if (!before.entries().contains(user) && privileges.specific != 0) changed.push_back(user);
    return changed;
}

} // namespace detail

yvo_error_t revoke_on_tagged_entries(transaction<node_client_base> & txn, const alias<> & tag,
                                     const std::string & user, std::optional<auth::uid_t> holder,
                                     std::uint64_t revoked, acl_change_loss & loss,
                                     std::vector<std::string> & refused)
{
    if (!holder) {
        log::emit(log::level::info,
                  "Revoking privileges on tag '{}' from '{}': whom the change reached is not known; the "
                  "tagged entries lose them as they are",
                  tag.name, user);
        tagged_entries_reached reached;
        const yvo_error_t result =
            set_inherited_acl_on_tagged_entries(txn, tag, user, 0, revoked, loss, &reached);
        refused = reached.refused;
        if (is_failure(result)) return result;
        return detail::settle_after_hand_down(txn.handle(), tag, reached, {user, 0, &loss});
    }
    std::vector<std::string> tagged;
    if (const yvo_error_t listed = get_tagged_aliases(txn, tag, tagged); is_failure(listed)) return listed;
    auth::acl named;
    named.add_specific(*holder, revoked);
    detail::tag_list_reads reads;
    tagged_entries_reached reached;
    for (const auto & name : tagged) {
        const auto entry = make_alias(name);
        auth::acl_withdrawal carried;
        if (const yvo_error_t read =
                detail::carried_tag_grants(txn.handle(), entry, {}, {}, named, reads, carried);
            read != yvo_e_ok)
            return read;
        const auto left = carried.entries().find(*holder);
        const detail::kept_change change = detail::keep_carried(
            revoked, left == carried.entries().end() ? 0 : left->second.specific | left->second.parent);
        if (change.removed == 0 && change.handed_back == 0) continue;
        bool is_tag = false;
        const yvo_error_t changed =
            set_inherited_acl(txn.handle(), entry, user, change.handed_back, change.removed, loss, &is_tag);
        // Its entry gone since it was listed: nothing to withdraw there.
        if (changed == yvo_e_alias_not_found) continue;
        if (changed == yvo_e_access_denied) {
            refused.push_back(name);
            continue;
        }
        if (is_failure(changed)) return changed;
        reached.entries.push_back(name);
        if (!is_tag) continue;
        // What it hands down changed: the entries below read it again.
        reads.forget(name);
        reached.tags.push_back(name);
    }
    return detail::settle_after_hand_down(txn.handle(), tag, reached, {user, 0, &loss});
}

} // namespace yvo::client
