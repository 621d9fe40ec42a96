#include "node/answers/entry_rights.hpp"

#include "records/entries/bucket_names.hpp"
#include "records/entries/entry_type.hpp"
#include "records/entries/symbol_table_names.hpp"

#include <string_view>
#include <vector>

namespace yvo::test_node {
namespace {

using auth::privilege;

constexpr std::string_view reserved_head = "..";
constexpr std::string_view table_reserved_head = "..ts.";
constexpr std::string_view tag_link_head = "..tag.";

// Which of the node's names the rules below leave alone: a symbol table's,
// and a tag link's (whose own rules request_rights.cpp checks).
bool unchecked_name(std::string_view name)
{
    return name.starts_with(symbol_table_names::root) || name.starts_with(tag_link_head);
}

// The access-control list of the table `name`; none when no table has it.
std::optional<auth::acl> table_acl(answer_context & context, const std::string & name)
{
    std::optional<auth::acl> found;
    context.data.tables.with_acl(name, [&](auth::acl & list) { found = list; });
    return found;
}

bool reserved_entry_exists(answer_context & context, const std::string & name)
{
    return context.entries().contains(name) || context.data.pushes.at(context.node).holds_entry(name);
}

// A table's reserved entries are read by anyone, as its schema is (they
// hold no row: a mover's name and lease), and changed with the table: a
// write needs ALTER, a removal ALTER or DROP, on every table whose entry it
// is; those of no table that exists are the administrator's to change.
yvo_error_t may_use_reserved(answer_context & context, const rights_user & who, const std::string & name,
                             entry_use use)
{
    if (use == entry_use::read) return yvo_e_ok;
    const auto owners = reserved_entry_owners(context, name);
    if (owners.empty())
        return allowed_if(administers(who) ||
                          (use == entry_use::remove && !reserved_entry_exists(context, name)));
    constexpr std::uint64_t alter = auth::bits(privilege::ALTER);
    constexpr std::uint64_t drop = auth::bits(privilege::DROP);
    for (const auto & list : owners) {
        const std::uint64_t held = rights(who, &list);
        if (!(use == entry_use::remove ? (held & (alter | drop)) != 0 : holds_all(held, alter)))
            return yvo_e_access_denied;
    }
    return yvo_e_ok;
}

constexpr std::uint64_t needed_on_entry(entry_use use) noexcept
{
    switch (use) {
    case entry_use::read:
        return auth::bits(privilege::SELECT);
    case entry_use::change:
        return auth::bits(privilege::UPDATE);
    case entry_use::remove:
        return auth::bits(privilege::DROP);
    case entry_use::make:
        break;
    }
    return auth::bits(privilege::CREATE);
}

} // namespace

// A table's name may hold full stops: a name that is no bucket, marker or
// generation is every table's whose reserved names ("..ts.<table>.") begin
// it.
std::vector<auth::acl> reserved_entry_owners(answer_context & context, std::string_view name)
{
    std::vector<auth::acl> owners;
    if (!name.starts_with(table_reserved_head)) return owners;
    const std::string table{extract_ts_alias_from_bucket_alias_view(name)};
    if (!table.empty() &&
        (is_ts_bucket_of(name, table) || name == compute_ts_move_marker_alias(slice{table}).name ||
         name == compute_ts_move_generation_alias(slice{table}).name))
        if (auto list = table_acl(context, table)) {
            owners.push_back(std::move(*list));
            return owners;
        }
    const std::string_view rest = name.substr(table_reserved_head.size());
    for (std::size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.', dot + 1))
        if (auto list = table_acl(context, std::string{rest.substr(0, dot)}))
            owners.push_back(std::move(*list));
    return owners;
}

bool keeps_own_list(std::string_view name)
{
    return !unchecked_name(name) && !name.starts_with(reserved_head);
}

yvo_error_t may_use_entry(answer_context & context, const rights_user & who, const std::string & name,
                          entry_use use)
{
    if (unchecked_name(name)) return yvo_e_ok;
    if (name.starts_with(reserved_head)) return may_use_reserved(context, who, name, use);
    // A single entry's name that a table holds: the table's list.
    std::optional<auth::acl> list = table_acl(context, name);
    bool tag = false;
    if (!list)
        context.entries().with_contents([&](entry_store::contents & store) {
            const auto found = store.entries.find(name);
            if (found == store.entries.end()) return;
            tag = found->second.type == static_cast<std::uint8_t>(kernel::entry_type::tag);
            list = found->second.acl;
        });
    if (tag) return yvo_e_ok;
    constexpr std::uint64_t create = auth::bits(privilege::CREATE);
    if (use == entry_use::make || (!list && use == entry_use::change))
        return allowed_if(holds_all(rights(who, nullptr), create));
    if (!list) return yvo_e_ok;
    return allowed_if(holds_all(rights(who, &*list), needed_on_entry(use)));
}

entry_reads::entry_reads(answer_context & context) : context_{context}, checked_{context.login != nullptr}
{
    if (checked_) who_ = asking_user(context);
}

bool entry_reads::allowed(const std::string & name)
{
    if (!checked_) return true;
    if (!who_) return false;
    if (context_.data.tables.find(name)) return true;
    return may_use_entry(context_, *who_, name, entry_use::read) == yvo_e_ok;
}

} // namespace yvo::test_node
