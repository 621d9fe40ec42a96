// The words of a refusal: one line per need, the entries listed in the
// order refused, the first five by name and then how many more.

#include "client/requests/refused_rights_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::client;
using yvo::auth::privilege;

refused_request select_on(const std::string & table)
{
    return {refused_need::on_table, privilege::SELECT, table, 0};
}

std::vector<refused_request> selects_on(int count)
{
    std::vector<refused_request> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(select_on("t" + std::to_string(i)));
    return out;
}

TEST(refused_rights_text, names_the_user_the_right_and_the_entries)
{
    const struct
    {
        const char * name;
        std::vector<refused_request> refused;
        std::string text;
    } cases[] = {
        {"nothing refused", {}, ""},
        {"one table", {select_on("fleet_south_s1")}, "User 'ana' lacks SELECT on table 'fleet_south_s1'."},
        {"two tables", selects_on(2), "User 'ana' lacks SELECT on tables 't1' and 't2'."},
        {"five tables", selects_on(5), "User 'ana' lacks SELECT on tables 't1', 't2', 't3', 't4' and 't5'."},
        {"past five, a count", selects_on(8),
         "User 'ana' lacks SELECT on 8 tables: 't1', 't2', 't3', 't4', 't5' and 3 more."},
        {"a right per line, in the order refused",
         {{refused_need::on_table, privilege::INSERT, "out", 0},
          select_on("in"),
          {refused_need::on_table, privilege::INSERT, "out2", 0}},
         "User 'ana' lacks INSERT on tables 'out' and 'out2'.\nUser 'ana' lacks SELECT on table 'in'."},
        {"an entry",
         {{refused_need::on_entry, privilege::DROP, "t", 0}},
         "User 'ana' lacks DROP on entry 't'."},
        {"creation",
         {{refused_need::to_create, privilege::CREATE, "u", 0}},
         "User 'ana' lacks CREATE, which creating table 'u' needs."},
        {"a grant",
         {{refused_need::grants, privilege::GRANT, "t", 0x6}},
         "User 'ana' may not change the grants on entry 't': that needs GRANT there, every privilege given "
         "(SELECT, INSERT) held there and, on a tag, SET_ACL on each entry the tag marks."},
        {"a revoke",
         {{refused_need::grants, privilege::GRANT, "t", 0}},
         "User 'ana' may not change the grants on entry 't': that needs GRANT there and, on a tag, SET_ACL "
         "on "
         "each entry the tag marks."},
        {"a hand-down",
         {{refused_need::hand_down, privilege::SET_ACL, "t", 0x2}},
         "User 'ana' lacks SET_ACL on entry 't', or one of the privileges handed down there (SELECT)."},
        {"a link",
         {{refused_need::hand_down, privilege::SET_ACL, "t", 0}},
         "User 'ana' lacks SET_ACL on entry 't'."},
        {"a change of links that hands down",
         {{refused_need::links_hand_down, privilege::SET_ACL, "t", 0x2}},
         "User 'ana' lacks SET_ACL on entry 't', or one of the privileges handed down there (SELECT), or, on "
         "a "
         "tag, SET_ACL on an entry below it or a privilege the change hands down to one."},
        {"a change of links that hands down nothing there",
         {{refused_need::links_hand_down, privilege::SET_ACL, "g", 0}},
         "User 'ana' lacks SET_ACL on entry 'g', or, on a tag, SET_ACL on an entry below it or a privilege "
         "the "
         "change hands down to one."},
        {"users",
         {{refused_need::users, privilege::USER_MANAGE, "bob", 0x7FFE},
          {refused_need::users, privilege::USER_MANAGE, "carol", 0x7FFE}},
         "User 'ana' may not manage the users 'bob' and 'carol': that needs USER_MANAGE, every privilege "
         "given "
         "(ALL) held itself, and a superuser to make, change or drop a superuser."},
        {"a user made",
         {{refused_need::user_made, privilege::USER_MANAGE, "eve", 0x2}},
         "User 'ana' may not make the user 'eve': that needs USER_MANAGE, every privilege given (SELECT) "
         "held "
         "itself, a superuser to make a superuser, and, when its uid still holds a dropped user's grants, "
         "each "
         "of them held itself (give it a UID that holds none, or have a superuser make it)."},
        {"creation naming symbol tables",
         {{refused_need::to_create, privilege::CREATE, "u", 0, {"sy_a", "sy_b"}}},
         "User 'ana' lacks CREATE, which creating table 'u' needs, or the right to write symbol tables "
         "'sy_a' "
         "and 'sy_b' that it names (INSERT or UPDATE on a table that names each already)."},
        {"columns added naming a symbol table",
         {{refused_need::on_table, privilege::ALTER, "u", 0, {"sy_a"}}},
         "User 'ana' lacks ALTER on table 'u', or the right to write symbol table 'sy_a' that its new "
         "columns "
         "name (INSERT or UPDATE on a table that names it already)."},
        {"a string of a symbol table changed",
         {{refused_need::symbol_table_change, privilege::DENIED, "sy_a", 0}},
         "User 'ana' may not change symbol table 'sy_a': a change of a string it holds needs UPDATE on every "
         "table that names it, a new string INSERT or UPDATE on one of them."},
        {"the users' configuration",
         {{refused_need::users_configuration, privilege::USER_MANAGE, "", 0}},
         "User 'ana' lacks USER_MANAGE, which the users' configuration needs."},
        {"the users' listing",
         {{refused_need::users_listing, privilege::USER_MANAGE, "", 0}},
         "User 'ana' lacks USER_MANAGE, which listing the users needs."},
        {"entries read and written",
         {{refused_need::entry_read, privilege::DENIED, "vault_note", 0},
          {refused_need::entry_write, privilege::DENIED, "a", 0},
          {refused_need::entry_write, privilege::DENIED, "b", 0}},
         "User 'ana' may not read entry 'vault_note'.\nUser 'ana' may not write entries 'a' and 'b'."},
        {"a truncating push",
         {{refused_need::truncation, privilege::DELETE, "t", 0}},
         "User 'ana' may not truncate table 't': a truncating push needs INSERT and DELETE there."},
        {"the grants read",
         {{refused_need::grants_read, privilege::DENIED, "t", 0}},
         "User 'ana' may not read the grants on entry 't': that needs GET_ACL, SET_ACL or GRANT there."},
        {"the administration",
         {{refused_need::administration, privilege::SYSTEM, "", 0}},
         "User 'ana' lacks SYSTEM, which administering the cluster needs."},
        {"another request",
         {{refused_need::other, privilege::DENIED, "blob", 0}},
         "User 'ana' was refused a request on entry 'blob'."},
        {"another request without an entry",
         {{refused_need::other, privilege::DENIED, "", 0}},
         "User 'ana' was refused a request."},
    };
    for (const auto & one : cases)
        EXPECT_EQ(refused_rights_text(one.refused, "ana"), one.text) << one.name;
}

TEST(refused_rights_text, names_nothing_without_a_user)
{
    EXPECT_EQ(refused_rights_text({select_on("t")}, ""), "");
}

} // namespace YVO_FILE_ID
