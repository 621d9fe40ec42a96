#include "node/answers/entry_rights.hpp"

#include "records/entries/bucket_names.hpp"
#include "records/entries/entry_type.hpp"
#include "records/entries/symbol_table_names.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace yvo::test_node {
namespace {

using auth::privilege;

constexpr std::string_view reserved_head = "..";
constexpr std::string_view table_reserved_head = "..ts.";
constexpr std::string_view tag_link_head = "..tag.";

// Which of the node's names the rules below leave alone: a tag link's
// (whose own rules request_rights.cpp checks).
bool unchecked_name(std::string_view name)
{
    return name.starts_with(tag_link_head);
}

bool is_symbol_table_entry(std::string_view name)
{
    return name.starts_with(symbol_table_names::root);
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

// The symbol tables whose entry `name` is ("$yvo.symbols." then
// "version." or "index." and the table's name, or "sym." or "code.", the
// table's name, a full stop and the symbol or the code), each with the lists
// of the tables one of whose columns names it; only those some table names
// count. An old table's name may hold full stops: the symbol or the code may
// then begin after any of them, and every table the name may be an entry of
// counts.
std::vector<std::vector<auth::acl>> symbol_entry_owners(answer_context & context, std::string_view name)
{
    namespace names = symbol_table_names;
    std::vector<std::vector<auth::acl>> owners;
    const auto add = [&](std::string_view symtable) {
        if (auto lists = context.data.tables.symbol_table_owners(symtable); !lists.empty())
            owners.push_back(std::move(lists));
    };
    for (const std::string_view whole : {names::version_root, names::index_root})
        if (name.starts_with(whole)) {
            add(name.substr(whole.size()));
            return owners;
        }
    std::string_view rest = name.substr(names::root.size());
    for (const std::string_view part : {names::symbol_part, names::code_part})
        if (rest.starts_with(part)) {
            rest.remove_prefix(part.size());
            for (std::size_t dot = rest.find('.'); dot != std::string_view::npos;
                 dot = rest.find('.', dot + 1))
                add(rest.substr(0, dot));
        }
    return owners;
}

constexpr std::uint64_t symbol_writers = auth::bits(privilege::INSERT) | auth::bits(privilege::UPDATE);

// Whether the entry `name` holds a string of a symbol table or its code (a
// code's text, or a text's code), which the rows of its tables hold.
bool is_symbol_or_code(std::string_view name)
{
    const std::string_view rest = name.substr(symbol_table_names::root.size());
    return rest.starts_with(symbol_table_names::symbol_part) ||
           rest.starts_with(symbol_table_names::code_part);
}

// A symbol table's entries hold the texts of the rows of every table one of
// whose columns names it. They are read with any of those tables (SELECT,
// or INSERT or UPDATE, whose writes look their strings up), and written (a
// string given its code and its text, the count of the codes handed out)
// with INSERT or UPDATE on one of them, as the rows that hold the codes are;
// the version entry, which the first reader of a table makes when it has
// none, by whoever may read. A change of a string or a code that is there
// already (the library only ever adds them) reaches the rows of every
// table that names the symbol table: UPDATE on each of them. Nothing takes
// a string out: removing one is the administrator's (SYSTEM), who may do
// anything there, and so are the entries of a symbol table no table names.
yvo_error_t may_use_symbol_entry(answer_context & context, const rights_user & who, std::string_view name,
                                 entry_use use)
{
    if (administers(who)) return yvo_e_ok;
    const auto owners = symbol_entry_owners(context, name);
    if (owners.empty() || use == entry_use::remove) return yvo_e_access_denied;
    constexpr std::uint64_t readers = symbol_writers | auth::bits(privilege::SELECT);
    constexpr std::uint64_t update = auth::bits(privilege::UPDATE);
    const bool reads = use == entry_use::read ||
                       (use == entry_use::make && name.starts_with(symbol_table_names::version_root));
    const std::uint64_t wanted = reads ? readers : symbol_writers;
    const bool rewrite =
        use == entry_use::change && is_symbol_or_code(name) && context.entries().contains(std::string{name});
    for (const auto & lists : owners) {
        const auto holds = [&](const auth::acl & list) {
            const std::uint64_t held = rights(who, &list);
            return rewrite ? holds_all(held, update) : (held & wanted) != 0;
        };
        if (rewrite ? !std::ranges::all_of(lists, holds) : std::ranges::none_of(lists, holds))
            return yvo_e_access_denied;
    }
    return yvo_e_ok;
}

// Whether any node keeps an entry of the symbol table `symtable`.
bool symbol_table_has_entries(answer_context & context, std::string_view symtable)
{
    namespace names = symbol_table_names;
    const std::string version = std::string{names::version_root} + std::string{symtable};
    const std::string index = std::string{names::index_root} + std::string{symtable};
    const std::string symbols = names::symbol_prefix(symtable);
    const std::string codes = names::code_prefix(symtable);
    return std::ranges::any_of(context.data.entries, [&](auto & node) {
        return node.with_contents([&](entry_store::contents & store) {
            if (store.entries.contains(version) || store.entries.contains(index)) return true;
            for (const std::string * prefix : {&symbols, &codes})
                if (const auto at = store.entries.lower_bound(*prefix);
                    at != store.entries.end() && at->first.starts_with(*prefix))
                    return true;
            return false;
        });
    });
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

yvo_error_t may_name_symbol_table(answer_context & context, const rights_user & who,
                                  std::string_view symtable)
{
    if (administers(who)) return yvo_e_ok;
    const auto owners = context.data.tables.symbol_table_owners(symtable);
    if (owners.empty()) return allowed_if(!symbol_table_has_entries(context, symtable));
    return allowed_if(std::ranges::any_of(
        owners, [&](const auth::acl & list) { return (rights(who, &list) & symbol_writers) != 0; }));
}

bool keeps_own_list(std::string_view name)
{
    return !unchecked_name(name) && !is_symbol_table_entry(name) && !name.starts_with(reserved_head);
}

yvo_error_t may_use_entry(answer_context & context, const rights_user & who, const std::string & name,
                          entry_use use)
{
    if (unchecked_name(name)) return yvo_e_ok;
    if (is_symbol_table_entry(name)) return may_use_symbol_entry(context, who, name, use);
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
