#include "client/requests/refused_rights_text.hpp"

#include "client/handle/node_client_base.hpp"
#include "records/entries/privilege_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>

namespace yvo::client {

namespace {

// The entries a line lists by name; past them it gives their count.
constexpr std::size_t named_entries = 5;

// One line: the records of one need, right, set given and symbol tables
// named.
struct refusal_line
{
    refused_need need;
    auth::privilege right;
    std::uint64_t given;
    std::vector<std::string> symbol_tables;
    std::vector<std::string> entries;
};

std::vector<refusal_line> lines_of(const std::vector<refused_request> & refused)
{
    std::vector<refusal_line> lines;
    for (const auto & one : refused) {
        const auto same = std::ranges::find_if(lines, [&](const refusal_line & line) {
            return std::tie(line.need, line.right, line.given, line.symbol_tables) ==
                   std::tie(one.need, one.right, one.given, one.symbol_tables);
        });
        auto & line = same != lines.end()
                          ? *same
                          : lines.emplace_back(one.need, one.right, one.given, one.symbol_tables);
        if (!one.entry.empty()) line.entries.push_back(one.entry);
    }
    return lines;
}

// "table 'a'", "tables 'a' and 'b'", "tables 'a', 'b' and 'c'", and past
// five "8 tables: 'a', 'b', 'c', 'd', 'e' and 3 more".
std::string listed(const std::vector<std::string> & names, std::string_view one, std::string_view several)
{
    const std::size_t shown = std::min(names.size(), named_entries);
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) text += i + 1 == shown && shown == names.size() ? " and " : ", ";
        text += fmt::format("'{}'", names[i]);
    }
    if (names.size() == 1) return fmt::format("{} {}", one, text);
    if (shown == names.size()) return fmt::format("{} {}", several, text);
    return fmt::format("{} {}: {} and {} more", names.size(), several, text, names.size() - shown);
}

std::string right_name(auth::privilege right)
{
    return auth::privilege_names(auth::bits(right), ", ");
}

// The symbol tables a table made, or its columns added, name: the right to
// write one that exists is needed too, as the other reason of the refusal.
std::string or_symbol_tables(const refusal_line & line, std::string_view namer)
{
    if (line.symbol_tables.empty()) return {};
    return fmt::format(
        ", or the right to write {} that {} (INSERT or UPDATE on a table that names {} already)",
        listed(line.symbol_tables, "symbol table", "symbol tables"), namer,
        line.symbol_tables.size() == 1 ? "it" : "each");
}

std::string line_text(const refusal_line & line, std::string_view user)
{
    const std::string right = right_name(line.right);
    const std::string given = auth::privilege_names(line.given, ", ");
    switch (line.need) {
    case refused_need::on_table:
        return fmt::format("User '{}' lacks {} on {}{}.", user, right,
                           listed(line.entries, "table", "tables"),
                           or_symbol_tables(line, "its new columns name"));
    case refused_need::on_entry:
        return fmt::format("User '{}' lacks {} on {}.", user, right,
                           listed(line.entries, "entry", "entries"));
    case refused_need::to_create:
        return fmt::format("User '{}' lacks {}, which creating {} needs{}.", user, right,
                           listed(line.entries, "table", "tables"), or_symbol_tables(line, "it names"));
    case refused_need::grants:
        // A change on a tag reaches the entries the tag marks: it is refused
        // whole when one of them would refuse what it hands down.
        return fmt::format(
            "User '{}' may not change the grants on {}: that needs GRANT there{} and, on a tag, "
            "SET_ACL on each entry the tag marks.",
            user, listed(line.entries, "entry", "entries"),
            line.given == 0 ? std::string{} : fmt::format(", every privilege given ({}) held there", given));
    case refused_need::hand_down:
        if (line.given == 0)
            return fmt::format("User '{}' lacks SET_ACL on {}.", user,
                               listed(line.entries, "entry", "entries"));
        return fmt::format("User '{}' lacks SET_ACL on {}, or one of the privileges handed down there ({}).",
                           user, listed(line.entries, "entry", "entries"), given);
    case refused_need::links_hand_down:
        // Refused below a tag, it names the tag alone: the client does not
        // know which entry there refused it.
        return fmt::format("User '{}' lacks SET_ACL on {}{}, or, on a tag, SET_ACL on an entry below it or a "
                           "privilege the change hands down to one.",
                           user, listed(line.entries, "entry", "entries"),
                           line.given == 0
                               ? std::string{}
                               : fmt::format(", or one of the privileges handed down there ({})", given));
    case refused_need::users:
        return fmt::format(
            "User '{}' may not manage {}: that needs USER_MANAGE{}, and a superuser to make, change "
            "or drop a superuser.",
            user,
            line.entries.empty() ? std::string{"users"} : "the " + listed(line.entries, "user", "users"),
            line.given == 0 ? std::string{} : fmt::format(", every privilege given ({}) held itself", given));
    case refused_need::user_made:
        // DROP USER leaves the grants kept for a uid to the next user given
        // it.
        return fmt::format(
            "User '{}' may not make {}: that needs USER_MANAGE{}, a superuser to make a superuser, and, when "
            "its uid still holds a dropped user's grants, each of them held itself (give it a UID that holds "
            "none, or have a superuser make it).",
            user,
            line.entries.empty() ? std::string{"users"} : "the " + listed(line.entries, "user", "users"),
            line.given == 0 ? std::string{} : fmt::format(", every privilege given ({}) held itself", given));
    case refused_need::users_configuration:
        return fmt::format("User '{}' lacks USER_MANAGE, which the users' configuration needs.", user);
    case refused_need::users_listing:
        return fmt::format("User '{}' lacks USER_MANAGE, which listing the users needs.", user);
    case refused_need::entry_read:
        return fmt::format("User '{}' may not read {}.", user, listed(line.entries, "entry", "entries"));
    case refused_need::entry_write:
        return fmt::format("User '{}' may not write {}.", user, listed(line.entries, "entry", "entries"));
    case refused_need::symbol_table_read:
        return fmt::format("User '{}' may not read {}.", user,
                           listed(line.entries, "symbol table", "symbol tables"));
    case refused_need::symbol_table_write:
        return fmt::format("User '{}' may not write {}.", user,
                           listed(line.entries, "symbol table", "symbol tables"));
    case refused_need::symbol_table_change:
        return fmt::format("User '{}' may not change {}: a change of a string it holds needs UPDATE on every "
                           "table that names it, a new string INSERT or UPDATE on one of them.",
                           user, listed(line.entries, "symbol table", "symbol tables"));
    case refused_need::truncation:
        return fmt::format("User '{}' may not truncate {}: a truncating push needs INSERT and DELETE there.",
                           user, listed(line.entries, "table", "tables"));
    case refused_need::grants_read:
        return fmt::format(
            "User '{}' may not read the grants on {}: that needs GET_ACL, SET_ACL or GRANT there.", user,
            listed(line.entries, "entry", "entries"));
    case refused_need::administration:
        return fmt::format("User '{}' lacks SYSTEM, which administering the cluster needs.", user);
    case refused_need::other:
        break;
    }
    if (line.entries.empty()) return fmt::format("User '{}' was refused a request.", user);
    return fmt::format("User '{}' was refused a request on {}.", user,
                       listed(line.entries, "entry", "entries"));
}

} // namespace

std::string refused_rights_text(const std::vector<refused_request> & refused, std::string_view user)
{
    if (refused.empty() || user.empty()) return {};
    std::string text;
    for (const auto & line : lines_of(refused)) {
        if (!text.empty()) text += '\n';
        text += line_text(line, user);
    }
    return text;
}

refused_requests_ptr refusals_for_call(node_client_base & handle)
{
    if (const auto & current = current_refused_requests()) return current;
    if (!handle.security_material_store().snapshot()->has_user()) return nullptr;
    return std::make_shared<refused_requests>();
}

std::string refused_rights_of_call(node_client_base & handle)
{
    const auto & refused = current_refused_requests();
    if (!refused) return {};
    return refused_rights_text(refused->list(),
                               handle.security_material_store().snapshot()->exchange->user_name);
}

} // namespace yvo::client
