// The privilege checks of a secured node. A user's rights on a table are its
// own privileges (those CREATE USER and ALTER USER gave it) together with
// the two sets the table's access-control list holds for its uid: those
// granted on the table and those its tags hand down. DENIED in any of them
// leaves the user nothing there, and a disabled user has nothing; a
// superuser has everything. A request names the privilege it needs on the
// table it reads or changes; a table that does not exist is left to the
// answer, which refuses it as it would anyway. Single entries and a table's
// reserved entries are checked as entry_rights.hpp says, and the node's
// administration needs SYSTEM among the user's own privileges.

#include "node/answers/request_rights.hpp"

#include "node/answers/alias_text.hpp"
#include "node/answers/entry_rights.hpp"
#include "node/answers/inherited_copy.hpp"
#include "node/answers/table_root_message.hpp"
#include "node/answers/user_rights.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "client/tables/update_where_message.hpp"
#include "records/entries/entry_type.hpp"
#include "records/entries/id.hpp"
#include "records/entries/privilege.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/acl_messages.hpp"
#include "serialization/protocol/common/disk_usage.hpp"
#include "serialization/protocol/common/expiry.hpp"
#include "serialization/protocol/common/get_versions.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/control/admin_messages.hpp"
#include "serialization/protocol/control/users_info.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/string_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/column_aggregates.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/disk_usage.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::test_node {
namespace {

using auth::privilege;
using user = rights_user;

constexpr std::uint64_t denied = denied_flag;
constexpr std::uint64_t everything = every_flag;

// The access-control list of the table or, failing that, of the node's
// entry named `name`; nothing when neither exists.
std::optional<auth::acl> entry_acl(answer_context & context, const std::string & name, bool tables_only)
{
    std::optional<auth::acl> found;
    if (context.data.tables.with_acl(name, [&](auth::acl & list) { found = list; }) || tables_only)
        return found;
    context.entries().with_contents([&](entry_store::contents & store) {
        if (const auto entry = store.entries.find(name); entry != store.entries.end())
            found = entry->second.acl;
    });
    return found;
}

// Whether `who` holds every bit of `needed` on the entry `name`; an entry
// that does not exist is the answer's to refuse.
yvo_error_t holds_on(answer_context & context, const user & who, const std::string & name,
                     std::uint64_t needed, bool tables_only = true)
{
    const auto list = entry_acl(context, name, tables_only);
    if (!list) return yvo_e_ok;
    return allowed_if((rights(who, &*list) & needed) == needed);
}

using check = yvo_error_t (*)(const chord::chord_carrier_request &, answer_context &, const user &);

// Reads or changes of a table's rows or definition.
template <privilege needed>
yvo_error_t on_leading_table(const chord::chord_carrier_request & request, answer_context & context,
                             const user & who)
{
    const auto table = leading_alias(request);
    return table ? holds_on(context, who, *table, auth::bits(needed)) : yvo_e_ok;
}

yvo_error_t on_pushed_table(const chord::chord_carrier_request & request, answer_context & context,
                            const user & who)
{
    protocol::ts::decoded_batch_push message;
    if (protocol::ts::decode_batch_push(
            {request.payload.data, static_cast<std::size_t>(request.payload.size)}, message))
        return yvo_e_ok;
    // A truncating push erases the rows of its ranges before it writes its
    // own: a DELETE by range as well as an INSERT.
    const std::uint64_t needed = carried_message_number(request) == protocol::ts::batch_push_truncate::number
                                     ? auth::bits(privilege::INSERT) | auth::bits(privilege::DELETE)
                                     : auth::bits(privilege::INSERT);
    return holds_on(context, who, message.table, needed);
}

// What the user may do without any entry: make a table, run user
// administration.
template <privilege needed>
yvo_error_t on_own(const chord::chord_carrier_request &, answer_context &, const user & who)
{
    return allowed_if((rights(who, nullptr) & auth::bits(needed)) == auth::bits(needed));
}

// Whether `who` may name each symbol table of `symtables` in a column of
// its own (entry_rights.hpp: may_name_symbol_table).
yvo_error_t names_only_writable(answer_context & context, const user & who,
                                const std::vector<std::string> & symtables)
{
    for (const std::string & symtable : symtables)
        if (!symtable.empty())
            if (const yvo_error_t refused = may_name_symbol_table(context, who, symtable);
                refused != yvo_e_ok)
                return refused;
    return yvo_e_ok;
}

// A table is made with CREATE among the user's own privileges, and names a
// symbol table that exists only with the right to write it: before, a user
// with CREATE made a table naming another user's symbol table and rewrote
// the strings of the other user's rows through it.
yvo_error_t on_created_table(const chord::chord_carrier_request & request, answer_context & context,
                             const user & who)
{
    if (const yvo_error_t refused = on_own<privilege::CREATE>(request, context, who); refused != yvo_e_ok)
        return refused;
    std::string name;
    table_store::definition table;
    if (!decode_root({request.payload.data, static_cast<std::size_t>(request.payload.size)}, name, table))
        return yvo_e_ok;
    std::vector<std::string> symtables;
    for (const auto & column : table.columns)
        symtables.push_back(column.symtable);
    return names_only_writable(context, who, symtables);
}

// Columns are added with ALTER on the table, and name a symbol table that
// exists as a new table does.
yvo_error_t on_added_columns(const chord::chord_carrier_request & request, answer_context & context,
                             const user & who)
{
    if (const yvo_error_t refused = on_leading_table<privilege::ALTER>(request, context, who);
        refused != yvo_e_ok)
        return refused;
    protocol::ts::insert_columns message;
    if (!decode_carried(request, message)) return yvo_e_ok;
    std::vector<std::string> symtables;
    for (const auto & column : message.columns)
        symtables.emplace_back(static_cast<const char *>(column.symtable.data()), column.symtable.size());
    return names_only_writable(context, who, symtables);
}

// The list of the table, or of the entry of whichever node keeps it (a
// single entry, a tag: its owner first), named `name`; nothing when none
// exists.
std::optional<auth::acl> any_entry_acl(answer_context & context, const std::string & name)
{
    if (auto list = entry_acl(context, name, true)) return list;
    std::optional<auth::acl> found;
    const auto look_in = [&](entry_store & node) {
        node.with_contents([&](entry_store::contents & store) {
            if (const auto entry = store.entries.find(name); entry != store.entries.end() && !found)
                found = entry->second.acl;
        });
    };
    const std::size_t owner = context.data.shared_ring.owner_of(compute_alias_id(name));
    if (owner < context.data.entries.size()) look_in(context.data.entries[owner]);
    for (auto & node : context.data.entries)
        look_in(node);
    return found;
}

// Whether `who` holds `needed` on the entry whose list is `list` and gives
// no privilege it does not hold there (DENIED it may always give); an entry
// that does not exist is the answer's to refuse.
yvo_error_t gives_only_held_by(const std::optional<auth::acl> & list, const user & who, privilege needed,
                               std::uint64_t given)
{
    if (!list) return yvo_e_ok;
    const std::uint64_t held = rights(who, &*list);
    return allowed_if((held & auth::bits(needed)) != 0 && (given & everything & ~held) == 0);
}

// The same of the entry `name`: of the asking node, or (`anywhere`) of
// whichever node keeps it, as an entry below a tag.
yvo_error_t gives_only_held(answer_context & context, const user & who, const std::string & name,
                            privilege needed, std::uint64_t given, bool anywhere = false)
{
    return gives_only_held_by(anywhere ? any_entry_acl(context, name) : entry_acl(context, name, false), who,
                              needed, given);
}

// Whether the entry `name` of the asking node is a tag.
bool is_tag(answer_context & context, const std::string & name)
{
    return context.entries().with_contents([&](entry_store::contents & store) {
        const auto found = store.entries.find(name);
        return found != store.entries.end() &&
               found->second.type == static_cast<std::uint8_t>(kernel::entry_type::tag);
    });
}

// The entries whose links name the tag, on every node.
std::vector<std::string> tagged_entries(answer_context & context, const std::string & tag)
{
    const std::string prefix = tag_leaf_prefix(slice{tag});
    std::vector<std::string> tagged;
    for (auto & node : context.data.entries)
        node.with_contents([&](entry_store::contents & store) {
            for (auto link = store.entries.lower_bound(prefix);
                 link != store.entries.end() && link->first.starts_with(prefix); ++link)
                tag_link_parser::get_entry_alias(link->first.data(), link->first.data() + link->first.size(),
                                                 tagged.emplace_back());
        });
    std::erase_if(tagged, [](const std::string & entry) { return entry.empty(); });
    return tagged;
}

// Whether some node keeps a tag root of this name.
bool is_tag_anywhere(answer_context & context, const std::string & name)
{
    bool found = false;
    for (auto & node : context.data.entries)
        node.with_contents([&](entry_store::contents & store) {
            const auto entry = store.entries.find(name);
            found = found || (entry != store.entries.end() &&
                              entry->second.type == static_cast<std::uint8_t>(kernel::entry_type::tag));
        });
    return found;
}

// The entries below a tag: those it marks, and those below each tag among
// them, each once.
std::vector<std::string> entries_below(answer_context & context, const std::string & tag)
{
    std::vector<std::string> below;
    std::vector<std::string> walk{tag};
    std::set<std::string> seen{tag};
    for (std::size_t next = 0; next < walk.size(); ++next)
        for (auto & entry : tagged_entries(context, walk[next])) {
            if (!seen.insert(entry).second) continue;
            if (is_tag_anywhere(context, entry)) walk.push_back(entry);
            below.push_back(std::move(entry));
        }
    return below;
}

// The set the user named by `message` holds on the tag once the change is
// made, as the answer makes it: what the client then hands down.
std::uint64_t changed_set(answer_context & context, const protocol::common::set_acl & message)
{
    const auto list = entry_acl(context, alias_text(message.name), false);
    std::uint64_t held = 0;
    context.data.admin.at(context.node).with_contents([&](admin_store::contents & admin) {
        const auto user = admin.users.find(field_bytes(message.user_name));
        if (user == admin.users.end() || !list) return;
        if (const auto found = list->entries().find(user->second.uid); found != list->entries().end())
            held = found->second.specific;
    });
    return auth::normalise_privileges((held & ~message.to_remove) | message.to_add);
}

// GRANT and REVOKE need GRANT on the entry (a table or a tag), and give no
// privilege the user does not hold there itself. A change on a tag is handed
// down to every entry below it (those it marks, and through the tags among
// them those they mark), each hand-down checked as ATTACHing the tag there
// would be: the change is refused whole, before anything is applied, when
// any of them would be.
yvo_error_t on_granted_entry(const chord::chord_carrier_request & request, answer_context & context,
                             const user & who)
{
    protocol::common::set_acl message;
    if (!decode_carried(request, message)) return yvo_e_ok;
    const std::string entry = alias_text(message.name);
    if (const yvo_error_t refused = gives_only_held(context, who, entry, privilege::GRANT, message.to_add);
        refused != yvo_e_ok || !is_tag(context, entry))
        return refused;
    const std::uint64_t handed_down = message.to_add == 0 ? 0 : changed_set(context, message);
    for (const auto & tagged : entries_below(context, entry))
        if (const yvo_error_t refused =
                gives_only_held(context, who, tagged, privilege::SET_ACL, handed_down, true);
            refused != yvo_e_ok)
            return refused;
    return yvo_e_ok;
}

// What a GRANT or a REVOKE on a tag hands down to one entry the tag marks:
// checked as ATTACH TAGS is, there.
yvo_error_t on_handed_down_entry(const chord::chord_carrier_request & request, answer_context & context,
                                 const user & who)
{
    protocol::common::set_inherited_acl message;
    if (!decode_carried(request, message)) return yvo_e_ok;
    return gives_only_held(context, who, alias_text(message.name), privilege::SET_ACL, message.to_add);
}

// The list of the tag `name` on whichever node keeps its root; nothing when
// no node keeps a tag of that name.
std::optional<auth::acl> tag_acl(answer_context & context, const std::string & name)
{
    std::optional<auth::acl> found;
    for (auto & node : context.data.entries)
        node.with_contents([&](entry_store::contents & store) {
            const auto entry = store.entries.find(name);
            if (entry != store.entries.end() &&
                entry->second.type == static_cast<std::uint8_t>(kernel::entry_type::tag))
                found = entry->second.acl;
        });
    return found;
}

// The tags each entry carries, by the links of every node.
std::map<std::string, std::vector<std::string>> tags_by_entry(answer_context & context)
{
    constexpr std::string_view links = "..tag.'";
    std::map<std::string, std::vector<std::string>> tags;
    for (auto & node : context.data.entries)
        node.with_contents([&](entry_store::contents & store) {
            for (auto link = store.entries.lower_bound(std::string{links});
                 link != store.entries.end() && link->first.starts_with(links); ++link) {
                const char * begin = link->first.data();
                const char * end = begin + link->first.size();
                std::string entry;
                std::string tag;
                if (tag_link_parser::get_entry_alias(begin, end, entry) &&
                    tag_link_parser::get_tag_alias(begin, end, tag))
                    tags[entry].push_back(std::move(tag));
            }
        });
    return tags;
}

// What each entry below the tag `tag` would inherit that it does not
// inherit now (every user's bits together, DENIED left out, as it may
// always be handed down), were the tag's list `changed`, in the order
// entries_below gives them. A change of what the tag inherits changes what
// it hands down, and so what each tag below it inherits and hands down in
// turn: each entry comes to inherit, per user, what the tags it carries
// then hand down. A DENIED that leaves the tag so hands back below it the
// tag's own grants, and those the other tags of an entry there give, which
// the tag's own list does not show.
std::vector<std::pair<std::string, std::uint64_t>>
newly_inherited_below(answer_context & context, const std::string & tag, const auth::acl & changed)
{
    const std::vector<std::string> below = entries_below(context, tag);
    const std::set<std::string> reached(below.begin(), below.end());
    const auto carried = tags_by_entry(context);
    // The lists of the tags as the change leaves them; a tag being worked
    // out (a loop, which no change makes) counts as it stands.
    std::map<std::string, auth::acl> after{{tag, changed}};
    std::set<std::string> open;
    std::function<std::map<auth::uid_t, std::uint64_t>(const std::string &)> inherited_after;
    const auto list_after = [&](const std::string & name) {
        if (const auto known = after.find(name); known != after.end()) return known->second;
        const auth::acl now = tag_acl(context, name).value_or(auth::acl{});
        if (!reached.contains(name) || !open.insert(name).second) return now;
        auth::acl remade;
        for (const auto & [user, held] : now.entries())
            remade.add_specific(user, held.specific);
        for (const auto & [user, set] : inherited_after(name))
            remade.add_parent(user, set);
        return after.emplace(name, std::move(remade)).first->second;
    };
    inherited_after = [&](const std::string & entry) {
        std::map<auth::uid_t, std::uint64_t> sets;
        const auto tags = carried.find(entry);
        if (tags == carried.end()) return sets;
        for (const auto & carrier : tags->second) {
            const auth::acl list = list_after(carrier);
            for (const auto & [user, held] : list.entries())
                sets[user] |= held.specific | held.parent;
        }
        for (auto & [user, set] : sets)
            set = auth::normalise_privileges(set);
        return sets;
    };
    std::vector<std::pair<std::string, std::uint64_t>> newly;
    for (const auto & entry : below) {
        const auto now = any_entry_acl(context, entry);
        const auto inherited_now = [&](auth::uid_t user) -> std::uint64_t {
            if (!now) return 0;
            const auto held = now->entries().find(user);
            return held == now->entries().end() ? 0 : held->second.parent;
        };
        std::uint64_t gained = 0;
        for (const auto & [user, set] : inherited_after(entry))
            gained |= set & ~inherited_now(user);
        newly.emplace_back(entry, gained & everything);
    }
    return newly;
}

// Attaching tags to an entry and detaching them write the privileges the
// tags hand down (their own and those they inherit) into the entry's
// access-control list: that needs SET_ACL on the entry, and, as a GRANT,
// hands down no privilege the user does not hold there itself.
// A user who holds nothing there (a DENIED it inherits included) neither
// gains what a tag carries by attaching it nor sheds a DENIED by detaching.
// When the entry is a tag, what it hands down changes below it too, as a
// GRANT or REVOKE on it would change it: each entry below is checked so,
// for what the tag's change hands down and for what it then comes to
// inherit there (newly_inherited_below: a DENIED taken off the tag hands
// back what it covered), and the change is refused whole, before anything
// is written, when any of them would be. Before, the entries below were
// checked for what the tag itself was handed alone, so that taking a
// DENIED off a tag passed, and the settling of the entries below it after
// the change was refused, leaving them what the tag no longer handed down.
yvo_error_t on_tagged_entry(const chord::chord_carrier_request & request, answer_context & context,
                            const user & who)
{
    protocol::common::copy_inherited_acls message;
    if (!decode_carried(request, message)) return yvo_e_ok;
    // Per user as the answer writes it: a DENIED the tag inherits for a user
    // overrides what the tag grants that user, and hands down nothing else.
    std::uint64_t given = 0;
    for (const auto & [uid, privileges] : message.to_hand_down.entries())
        given |= auth::normalise_privileges(privileges.specific | privileges.parent);
    const std::string entry = alias_text(message.name);
    if (const yvo_error_t refused = gives_only_held(context, who, entry, privilege::SET_ACL, given);
        refused != yvo_e_ok || !is_tag(context, entry))
        return refused;
    auth::acl changed = entry_acl(context, entry, false).value_or(auth::acl{});
    copy_inherited_into(changed, message);
    for (const auto & [below, gained] : newly_inherited_below(context, entry, changed))
        if (const yvo_error_t refused =
                gives_only_held(context, who, below, privilege::SET_ACL, given | gained, true);
            refused != yvo_e_ok)
            return refused;
    return yvo_e_ok;
}

// The removal of a table needs DROP on it, and so does the removal of a
// tag, whose list decides what the tables it marks inherit: DROP held on
// the tag (granted there or of the user's own). Other entries are removed
// as entry_rights.hpp says.
yvo_error_t may_remove(answer_context & context, const user & who, const std::string & name)
{
    constexpr std::uint64_t drop = auth::bits(privilege::DROP);
    if (const auto list = entry_acl(context, name, true))
        return allowed_if((rights(who, &*list) & drop) == drop);
    if (const auto list = tag_acl(context, name)) return allowed_if((rights(who, &*list) & drop) == drop);
    return may_use_entry(context, who, name, entry_use::remove);
}

// The type look-up that opens a removal, checked as the removal is.
yvo_error_t on_removal_lookup(const chord::chord_carrier_request & request, answer_context & context,
                              const user & who)
{
    const auto alias = leading_alias(request);
    return alias ? may_remove(context, who, *alias) : yvo_e_ok;
}

bool is_tag_link(const std::string & name)
{
    std::string linked;
    return tag_link_parser::get_entry_alias(name.data(), name.data() + name.size(), linked);
}

// Whether `who` may change which tags the entry `name` carries: SET_ACL
// there, whatever kind of entry it is (a table, a single entry, a tag), as
// what a tag hands down, now or after a later grant on it, reaches every
// entry that carries it. An entry that does not exist is the answer's.
yvo_error_t may_change_links_of(answer_context & context, const user & who, const std::string & name)
{
    const auto list = any_entry_acl(context, name);
    if (!list) return yvo_e_ok;
    constexpr std::uint64_t set_acl = auth::bits(privilege::SET_ACL);
    return allowed_if((rights(who, &*list) & set_acl) == set_acl);
}

// A tag link taken off (or put on) the entry it names needs the right to
// change that entry's links; any other removal is checked as may_remove
// says.
yvo_error_t may_remove_link_or_entry(answer_context & context, const user & who, const std::string & name)
{
    std::string linked;
    if (tag_link_parser::get_entry_alias(name.data(), name.data() + name.size(), linked))
        return may_change_links_of(context, who, linked);
    return may_remove(context, who, name);
}

// A tag link put on an entry or taken off it, whatever the tag's list holds
// now: the tags an entry carries decide what later grants on them reach, so
// that changing them needs SET_ACL on the entry (a table, a single entry or
// a tag). Any other removal is checked as may_remove says.
yvo_error_t on_link_or_removal(const chord::chord_carrier_request & request, answer_context & context,
                               const user & who)
{
    const auto alias = leading_alias(request);
    if (!alias) return yvo_e_ok;
    const std::uint16_t number = carried_message_number(request);
    if (is_tag_link(*alias)) return may_remove_link_or_entry(context, who, *alias);
    if (number == protocol::tag::leaf_insert::number) return yvo_e_ok;
    // A removal that answers the content, or compares it first, reads it.
    if (number != protocol::common::remove::number)
        if (const yvo_error_t refused = may_use_entry(context, who, *alias, entry_use::read);
            refused != yvo_e_ok)
            return refused;
    return may_remove(context, who, *alias);
}

// The text between `head` and `tail` of an affix shaped so, when it is.
std::optional<std::string> quoted_between(const std::string & affix, std::string_view head,
                                          std::string_view tail)
{
    if (affix.size() < head.size() + tail.size() || !affix.starts_with(head) || !affix.ends_with(tail))
        return std::nullopt;
    return affix.substr(head.size(), affix.size() - head.size() - tail.size());
}

// Whether `who` may remove every entry of the node that the affix reaches
// (`kind`: prefix or suffix), shard entries among them.
yvo_error_t may_remove_reached(answer_context & context, const user & who, const std::string & affix,
                               std::uint8_t kind)
{
    const bool suffix = kind == static_cast<std::uint8_t>(protocol::common::affix_kind::suffix);
    std::vector<std::string> reached =
        context.data.pushes.at(context.node).entry_names_with_affix(affix, suffix);
    context.entries().with_contents([&](entry_store::contents & store) {
        for (const auto & [name, entry] : store.entries)
            if (suffix ? name.ends_with(affix) : name.starts_with(affix)) reached.push_back(name);
    });
    for (const auto & name : reached)
        if (const yvo_error_t refused = may_remove_link_or_entry(context, who, name); refused != yvo_e_ok)
            return refused;
    return yvo_e_ok;
}

// The removal of many links at once, checked as taking each of them off one
// at a time would be, before any goes, so that a refusal removes nothing:
// every link of an entry (".'e'.tag") needs SET_ACL on the entry, of
// whatever kind (none once the entry is removed); every link of a tag ("..tag.'t'.") is the removal of the
// tag, and needs DROP on the tag and SET_ACL on every entry it marks. Any other affix (a table's buckets) is
// checked as the removal of each entry of the node it reaches: a table's buckets and the marker of its moves
// need ALTER or DROP on the table.
yvo_error_t on_affix_removal(const chord::chord_carrier_request & request, answer_context & context,
                             const user & who)
{
    protocol::common::remove_by_affix message;
    if (!decode_carried(request, message)) return yvo_e_ok;
    const std::string affix = alias_text(message.name);
    if (message.byte == static_cast<std::uint8_t>(protocol::common::affix_kind::suffix)) {
        const auto entry = quoted_between(affix, ".'", "'.tag");
        return entry ? may_change_links_of(context, who, *entry) : yvo_e_ok;
    }
    const auto tag = quoted_between(affix, "..tag.'", "'.");
    if (!tag) return may_remove_reached(context, who, affix, message.byte);
    if (const yvo_error_t refused = may_remove(context, who, *tag); refused != yvo_e_ok) return refused;
    for (const auto & tagged : tagged_entries(context, *tag))
        if (const yvo_error_t refused = may_change_links_of(context, who, tagged); refused != yvo_e_ok)
            return refused;
    return yvo_e_ok;
}

// Whether `who` holds, on each table, tag and entry whose list names `uid`,
// every privilege the list keeps for it there: DROP USER leaves those grants
// to the uid, and the next user given it holds them. A uid denied somewhere
// hands nothing on there.
bool holds_grants_of(answer_context & context, const user & who, auth::uid_t uid)
{
    const auto covered = [&](const auth::acl & list) {
        const auto found = list.entries().find(uid);
        if (found == list.entries().end()) return true;
        const std::uint64_t kept = found->second.specific | found->second.parent;
        return (kept & denied) != 0 || (kept & everything & ~rights(who, &list)) == 0;
    };
    if (!std::ranges::all_of(context.data.tables.acls(), covered)) return false;
    return std::ranges::all_of(context.data.entries, [&](auto & node) {
        return node.with_contents([&](entry_store::contents & store) {
            return std::ranges::all_of(store.entries,
                                       [&](const auto & entry) { return covered(entry.second.acl); });
        });
    });
}

// Creating, dropping and altering users needs USER_MANAGE; a user gives
// no privilege it does not hold itself, and only a superuser makes a
// superuser or drops or changes one, a superuser of the node's
// configuration included (whose name CREATE USER then finds taken). A uid
// that still holds a dropped user's grants (named, or the one the nodes
// give) is given only by a superuser or a user who holds those grants
// itself: before, a user with USER_MANAGE alone dropped a user and made one
// of its uid, whose key it knew, and so held every grant the dropped one
// held.
yvo_error_t on_managed_users(const chord::chord_carrier_request & request, answer_context & context,
                             const user & who)
{
    const std::uint64_t held = rights(who, nullptr);
    if ((held & auth::bits(privilege::USER_MANAGE)) == 0) return yvo_e_access_denied;
    if (who.superuser) return yvo_e_ok;
    protocol::control::user_management message;
    if (!decode_carried(request, message)) return yvo_e_ok;
    if (message.superuser.value_or(false) || (message.privileges & everything & ~held) != 0)
        return yvo_e_access_denied;
    if (message.action == 1) {
        // A name or a uid another user holds is refused as taken, whoever
        // asks.
        const auto & configured = context.data.configured_users;
        const auto uid =
            context.data.admin.at(context.node).with_contents([&](admin_store::contents & admin) {
                const bool taken = std::ranges::any_of(message.user_names, [&](const std::string & name) {
                    return admin.users.contains(name) || configured.contains(name);
                });
                const auto given = new_user_uid(admin, configured, message.uid);
                return !taken && given && !uid_is_held(admin, configured, *given) ? given : std::nullopt;
            });
        if (uid && !holds_grants_of(context, who, *uid)) return yvo_e_access_denied;
    }
    for (const auto & name : message.user_names)
        if (const auto configured = context.data.configured_users.find(name);
            configured != context.data.configured_users.end() && configured->second.superuser)
            return yvo_e_access_denied;
    return context.data.admin.at(context.node).with_contents([&](admin_store::contents & admin) {
        for (const auto & name : message.user_names)
            if (const auto target = admin.users.find(name);
                target != admin.users.end() && target->second.superuser)
                return yvo_e_access_denied;
        return yvo_e_ok;
    });
}

// A request on one single entry (or a table's reserved entry), checked for
// each use it makes of it in turn. A making of an entry the node does not
// hold yet is noted, so that its maker then holds it (grant_to_maker).
template <entry_use... uses>
yvo_error_t on_entry(const chord::chord_carrier_request & request, answer_context & context, const user & who)
{
    const auto name = leading_alias(request);
    if (!name) return yvo_e_ok;
    for (const entry_use use : {uses...})
        if (const yvo_error_t refused = may_use_entry(context, who, *name, use); refused != yvo_e_ok)
            return refused;
    if (((uses == entry_use::make || uses == entry_use::change) || ...) && keeps_own_list(*name) &&
        !context.entries().contains(*name))
        context.made_entry = *name;
    return yvo_e_ok;
}

// The node's administration: SYSTEM among the user's own privileges.
yvo_error_t on_administration(const chord::chord_carrier_request &, answer_context &, const user & who)
{
    return allowed_if(administers(who));
}

// An access-control list is read by whom it lets change it (GRANT,
// SET_ACL) or read it (GET_ACL) there. A tag's list is anyone's to read:
// attaching and detaching the tag read it to hand it down or take it back.
yvo_error_t on_read_acl(const chord::chord_carrier_request & request, answer_context & context,
                        const user & who)
{
    const auto name = leading_alias(request);
    if (!name || is_tag(context, *name)) return yvo_e_ok;
    const auto list = entry_acl(context, *name, false);
    if (!list) return yvo_e_ok;
    constexpr std::uint64_t readers =
        auth::bits(privilege::GET_ACL) | auth::bits(privilege::SET_ACL) | auth::bits(privilege::GRANT);
    return allowed_if((rights(who, &*list) & readers) != 0);
}

// The size of a table or an entry on disk: SELECT there.
yvo_error_t on_measured_entry(const chord::chord_carrier_request & request, answer_context & context,
                              const user & who)
{
    const auto name = leading_alias(request);
    if (!name) return yvo_e_ok;
    if (const auto list = entry_acl(context, *name, true))
        return allowed_if(holds_all(rights(who, &*list), auth::bits(privilege::SELECT)));
    return may_use_entry(context, who, *name, entry_use::read);
}

// The removal of one bucket takes its rows with it, as DROP TABLE does:
// DROP on the table the bucket belongs to, as its name says (a bucket of no
// table is the administrator's; one that does not exist is the answer's).
yvo_error_t on_nuked_bucket(const chord::chord_carrier_request & request, answer_context & context,
                            const user & who)
{
    protocol::ts::nuke_bucket message;
    if (!decode_carried(request, message)) return yvo_e_ok;
    const std::string bucket = alias_text(message.bucket);
    const auto owners = reserved_entry_owners(context, bucket);
    if (owners.empty())
        return allowed_if(administers(who) || (!context.data.pushes.at(context.node).holds_entry(bucket) &&
                                               !context.data.tables.has_bucket(bucket)));
    for (const auto & list : owners)
        if (!holds_all(rights(who, &list), auth::bits(privilege::DROP))) return yvo_e_access_denied;
    return yvo_e_ok;
}

std::map<std::uint16_t, check> make_checks()
{
    namespace ts = protocol::ts;
    namespace common = protocol::common;
    namespace p = protocol;
    std::map<std::uint16_t, check> table = {
        {ts::evaluate_select::number, on_leading_table<privilege::SELECT>},
        {ts::evaluate_aggregation::number, on_leading_table<privilege::SELECT>},
        {ts::blob_aggregate::number, on_leading_table<privilege::SELECT>},
        {ts::double_aggregate::number, on_leading_table<privilege::SELECT>},
        {ts::int64_aggregate::number, on_leading_table<privilege::SELECT>},
        {ts::timestamp_aggregate::number, on_leading_table<privilege::SELECT>},
        {ts::bulk_reader::number, on_leading_table<privilege::SELECT>},
        {ts::get_range::number, on_leading_table<privilege::SELECT>},
        {ts::get_timestamps::number, on_leading_table<privilege::SELECT>},
        {ts::get_shards::number, on_leading_table<privilege::SELECT>},
        {ts::batch_push::number, on_pushed_table},
        {ts::batch_push_truncate::number, on_pushed_table},
        {ts::batch_push_async::number, on_pushed_table},
        {ts::update_where::number, on_leading_table<privilege::UPDATE>},
        {ts::delete_where::number, on_leading_table<privilege::DELETE>},
        {ts::delete_range::number, on_leading_table<privilege::DELETE>},
        {ts::delete_where_duplicate::number, on_leading_table<privilege::DELETE>},
        {ts::create_root::number, on_created_table},
        {ts::create_aggregated_table_bucket::number, on_own<privilege::CREATE>},
        {ts::alter_root::number, on_leading_table<privilege::ALTER>},
        {ts::insert_columns::number, on_added_columns},
        {ts::drop_columns::number, on_leading_table<privilege::ALTER>},
        {ts::rename_columns::number, on_leading_table<privilege::ALTER>},
        {ts::delete_columns::number, on_leading_table<privilege::ALTER>},
        {ts::expire_by_size::number, on_leading_table<privilege::ALTER>},
        {common::get_type_for_removal::number, on_removal_lookup},
        {common::remove::number, on_link_or_removal},
        {common::get_and_remove::number, on_link_or_removal},
        {common::remove_if::number, on_link_or_removal},
        {protocol::tag::leaf_insert::number, on_link_or_removal},
        {common::remove_by_affix::number, on_affix_removal},
        {common::set_acl::number, on_granted_entry},
        {common::set_inherited_acl::number, on_handed_down_entry},
        {common::copy_inherited_acls::number, on_tagged_entry},
        {protocol::control::user_management::number, on_managed_users},
        {protocol::control::user_config::number, on_own<privilege::USER_MANAGE>},
        {protocol::control::get_users_info::number, on_own<privilege::USER_MANAGE>},
        {common::get_acl::number, on_read_acl},
        {common::disk_usage::number, on_measured_entry},
        {ts::disk_usage::number, on_leading_table<privilege::SELECT>},
        {ts::nuke_bucket::number, on_nuked_bucket},
        {ts::trim::number, on_leading_table<privilege::ALTER>},
        {ts::repair::number, on_leading_table<privilege::ALTER>},
        {ts::analyze::number, on_leading_table<privilege::ALTER>},
        {ts::corrupt::number, on_leading_table<privilege::ALTER>},
    };
    {
        using enum entry_use;
        for (const std::uint16_t number : {common::get::number, common::get_versions::number})
            table.emplace(number, on_entry<read>);
        for (const std::uint16_t number :
             {p::blob::put::number, p::string::put::number, p::integer::put::number, p::double_::put::number,
              p::timestamp::put::number})
            table.emplace(number, on_entry<make>);
        for (const std::uint16_t number :
             {p::blob::update::number, p::string::update::number, p::integer::update::number,
              p::double_::update::number, p::timestamp::update::number, p::blob::merge::number,
              p::string::merge::number, common::expires_at::number, common::expires_from_now::number})
            table.emplace(number, on_entry<change>);
        // Those that answer the content they change, or compare it first.
        for (const std::uint16_t number :
             {p::blob::get_and_update::number, p::string::get_and_update::number,
              p::blob::compare_and_swap::number, p::blob::compare_and_swap_partial::number,
              p::string::compare_and_swap::number, p::string::compare_and_swap_partial::number,
              p::integer::add::number, p::double_::add::number, p::timestamp::add::number})
            table.emplace(number, on_entry<read, change>);
        for (const std::uint16_t number : {p::control::purge_all::number,
                                           p::control::purge_cache::number,
                                           p::control::trim_all::number,
                                           p::control::background_trim_progress::number,
                                           p::control::background_trim_abort::number,
                                           p::control::compact::number,
                                           p::control::compact_progress::number,
                                           p::control::compact_abort::number,
                                           p::control::sync_with_master::number,
                                           p::control::sync_with_master_progress::number,
                                           p::control::persistence_option::number,
                                           p::control::set_system_option::number,
                                           p::control::range_updater::number,
                                           p::control::interrupt_partition::number,
                                           common::trim_entry::number,
                                           p::direct::backup::number,
                                           p::direct::backup_s3::number,
                                           p::direct::backup_progress::number,
                                           p::direct::backup_s3_progress::number,
                                           p::direct::backup_abort::number,
                                           p::direct::get::number,
                                           p::direct::get_by_affix::number,
                                           p::direct::int_put::number,
                                           p::direct::int_update::number,
                                           p::direct::int_add::number,
                                           p::direct::remove::number,
                                           p::direct::blob_put::number,
                                           p::direct::blob_update::number})
            table.emplace(number, on_administration);
    }
    return table;
}

const std::map<std::uint16_t, check> & checks()
{
    static const std::map<std::uint16_t, check> table = make_checks();
    return table;
}

} // namespace

yvo_error_t check_rights(const chord::chord_carrier_request & request, answer_context & context)
{
    if (context.login == nullptr) return yvo_e_ok;
    const auto rule = checks().find(carried_message_number(request));
    if (rule == checks().end()) return yvo_e_ok;
    const auto who = asking_user(context);
    if (!who) return yvo_e_access_denied;
    return rule->second(request, context, *who);
}

void grant_to_maker(const chord::chord_carrier_request & request, answer_context & context,
                    const chord::chord_carrier_reply & reply)
{
    if (context.login == nullptr || reply.result.error.failed()) return;
    const bool made_table = carried_message_number(request) == protocol::ts::create_root::number;
    if (!made_table && context.made_entry.empty()) return;
    const auto who = asking_user(context);
    if (!who || who->superuser) return;
    if (!made_table) {
        context.entries().with_contents([&](entry_store::contents & store) {
            if (const auto made = store.entries.find(context.made_entry); made != store.entries.end())
                made->second.acl.add_specific(who->uid, everything);
        });
        return;
    }
    const auto table = leading_alias(request);
    if (!table) return;
    context.data.tables.with_acl(*table, [&](auth::acl & list) { list.add_specific(who->uid, everything); });
}

} // namespace yvo::test_node
