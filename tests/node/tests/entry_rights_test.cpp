// What a secured node checks of the entries beside its tables, end to end:
// a single entry is read, written and removed by the rights its own list
// gives (its maker holds it), a listing and a scan answer only the entries
// the user may read, a table's reserved entries are changed only with the
// table's ALTER (or DROP, for a removal), and a symbol table's entries only
// with the rows of a table that names it. A refused request answers
// "access denied" and leaves the entry as it was.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include "api/live_handle.hpp"
#include "client/entries/blobs.hpp"
#include "records/entries/id.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;

constexpr const char * secret = "the vault's combination";

// The content of a blob as `handle` reads it; the code when it fails.
std::string blob_text(yvo_handle_t handle, const char * alias)
{
    const void * content = nullptr;
    std::size_t size = 0;
    const yvo_error_t code = yvo_blob_get(handle, alias, &content, &size);
    if (code != yvo_e_ok) return fmt::format("0x{:08X}", static_cast<unsigned>(code));
    std::string text{static_cast<const char *>(content), size};
    yvo_release(handle, content);
    return text;
}

std::vector<std::string> listed(yvo_handle_t handle, const char * prefix)
{
    const char ** aliases = nullptr;
    std::size_t count = 0;
    std::vector<std::string> out;
    if (yvo_prefix_get(handle, prefix, 100, &aliases, &count) != yvo_e_ok) return out;
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(aliases[i]);
    yvo_release(handle, aliases);
    return out;
}

// One use of the administrator's blob "vault_note" (or of an entry of the
// user's own), as the user's handle makes it.
struct entry_use_case
{
    const char * name;
    std::function<yvo_error_t(yvo_handle_t)> make;
    // The privileges, granted on the entry, that allow it.
    std::string needed;
    // Whether it changes the entry when allowed.
    bool changes;
};

// The code of a call that hands out content, which is released.
template <typename Call> yvo_error_t handing_out(yvo_handle_t handle, Call && call)
{
    const void * content = nullptr;
    std::size_t size = 0;
    const yvo_error_t code = call(&content, &size);
    if (content != nullptr) yvo_release(handle, content);
    return code;
}

yvo_error_t blob_read(yvo_handle_t handle)
{
    return handing_out(handle, [&](const void ** content, std::size_t * size) {
        return yvo_blob_get(handle, "vault_note", content, size);
    });
}

const std::vector<entry_use_case> & entry_uses()
{
    static const std::vector<entry_use_case> all = {
        {"read", blob_read, "SELECT", false},
        {"update",
         [](yvo_handle_t h) { return yvo_blob_update(h, "vault_note", "forged", 6, yvo_never_expires); },
         "UPDATE", true},
        {"merge",
         [](yvo_handle_t h) {
             return yvo_reserved_blob_merge(h, "vault_note", "X", 1, 0, 0, yvo_never_expires);
         },
         "UPDATE", true},
        {"expiry", [](yvo_handle_t h) { return yvo_expires_at(h, "vault_note", 4'102'444'800'000); },
         "UPDATE", true},
        {"compare and swap",
         [](yvo_handle_t h) {
             return handing_out(h, [&](const void ** original, std::size_t * size) {
                 return yvo_blob_compare_and_swap(h, "vault_note", "forged", 6, secret, std::strlen(secret),
                                                  yvo_never_expires, original, size);
             });
         },
         "SELECT, UPDATE", true},
        {"get and update",
         [](yvo_handle_t h) {
             return handing_out(h, [&](const void ** original, std::size_t * size) {
                 return yvo_blob_get_and_update(h, "vault_note", "forged", 6, yvo_never_expires, original,
                                                size);
             });
         },
         "SELECT, UPDATE", true},
        {"removal", [](yvo_handle_t h) { return yvo_remove(h, "vault_note"); }, "DROP", true},
        {"get and remove",
         [](yvo_handle_t h) {
             return handing_out(h, [&](const void ** original, std::size_t * size) {
                 return yvo_blob_get_and_remove(h, "vault_note", original, size);
             });
         },
         "SELECT, DROP", true},
        {"SHOW GRANTS", [](yvo_handle_t h) { return run(h, "SHOW GRANTS ON vault_note").code; }, "GET_ACL",
         false},
    };
    return all;
}

// How the user came to hold what it holds on the entry; whether the use is
// then allowed.
struct entry_route
{
    const char * name;
    std::vector<std::string> (*statements)(const entry_use_case &);
    bool allowed;
};

const std::vector<entry_route> & entry_routes()
{
    static const std::vector<entry_route> all = {
        {"no privilege", [](const entry_use_case &) { return std::vector<std::string>{}; }, false},
        {"a privilege on a table",
         [](const entry_use_case & use) {
             return std::vector<std::string>{"GRANT " + use.needed + " ON t TO bob"};
         },
         false},
        {"granted on the entry",
         [](const entry_use_case & use) {
             return std::vector<std::string>{"GRANT " + use.needed + " ON vault_note TO bob"};
         },
         true},
        {"its own privileges",
         [](const entry_use_case & use) {
             return std::vector<std::string>{"ALTER USER 'bob' SET PRIVILEGES " + use.needed};
         },
         true},
        {"DENIED granted on the entry",
         [](const entry_use_case &) {
             return std::vector<std::string>{"ALTER USER 'bob' SET PRIVILEGES ALL",
                                             "GRANT DENIED ON vault_note TO bob"};
         },
         false},
    };
    return all;
}

TEST(entry_rights, a_single_entry_is_used_by_the_rights_held_on_it)
{
    for (const auto & use : entry_uses())
        for (const auto & way : entry_routes()) {
            SCOPED_TRACE(fmt::format("{}, {}", use.name, way.name));
            secured_cluster c;
            ASSERT_EQ(yvo_blob_put(c.admin, "vault_note", secret, std::strlen(secret), yvo_never_expires),
                      yvo_e_ok);
            const auto bob = c.user_handle("bob");
            for (const auto & setup : way.statements(use))
                c.as_admin(setup);
            const answer grants = run(c.admin, "SHOW GRANTS ON vault_note");
            const yvo_error_t code = use.make(*bob);
            if (way.allowed) {
                EXPECT_EQ(code, yvo_e_ok) << yvo::api::test_support::last_error(*bob).second;
                continue;
            }
            EXPECT_EQ(code, yvo_e_access_denied) << yvo::api::test_support::last_error(*bob).second;
            EXPECT_EQ(blob_text(c.admin, "vault_note"), secret);
            EXPECT_EQ(run(c.admin, "SHOW GRANTS ON vault_note").rows, grants.rows);
        }
}

// A user makes a single entry only with CREATE of its own, and then holds
// it: the others hold nothing on it, and listings and scans leave it out
// for them.
TEST(entry_rights, the_maker_of_an_entry_holds_it_and_the_others_neither_list_nor_scan_it)
{
    secured_cluster c;
    const auto bob = c.user_handle("bob");
    const auto carol = c.user_handle("carol");
    EXPECT_EQ(yvo_blob_put(*bob, "notes_bob", "draft", 5, yvo_never_expires), yvo_e_access_denied);
    c.as_admin("ALTER USER 'bob' SET PRIVILEGES CREATE");
    ASSERT_EQ(yvo_blob_put(*bob, "notes_bob", "draft", 5, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_blob_update(*bob, "notes_bob", "final", 5, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(blob_text(*bob, "notes_bob"), "final");
    EXPECT_EQ(run(c.admin, "SHOW GRANTS ON notes_bob").rows, (table{{"notes_bob", "12", "32766", "0"}}));
    ASSERT_EQ(yvo_blob_put(c.admin, "notes_admin", secret, std::strlen(secret), yvo_never_expires), yvo_e_ok);

    EXPECT_EQ(blob_text(*carol, "notes_bob"),
              fmt::format("0x{:08X}", static_cast<unsigned>(yvo_e_access_denied)));
    EXPECT_EQ(listed(c.admin, "notes_"), (std::vector<std::string>{"notes_admin", "notes_bob"}));
    EXPECT_EQ(listed(*bob, "notes_"), (std::vector<std::string>{"notes_bob"}));
    EXPECT_TRUE(listed(*carol, "notes_").empty());
    std::size_t count = 0;
    EXPECT_EQ(yvo_prefix_count(*carol, "notes_", &count), yvo_e_ok);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(yvo_prefix_count(*bob, "notes_", &count), yvo_e_ok);
    EXPECT_EQ(count, 1u);
    // A scan matches contents: the administrator's is no user's to find.
    const char ** found = nullptr;
    std::size_t found_count = 0;
    EXPECT_EQ(yvo_blob_scan(*bob, "combination", 11, 10, &found, &found_count), yvo_e_alias_not_found);
    EXPECT_EQ(found_count, 0u);
    if (found != nullptr) yvo_release(*bob, found);
    ASSERT_EQ(yvo_blob_scan(c.admin, "combination", 11, 10, &found, &found_count), yvo_e_ok);
    EXPECT_EQ(found_count, 1u);
    yvo_release(c.admin, found);
    // The refusal names what was asked.
    EXPECT_EQ(yvo_blob_update(*carol, "notes_bob", "x", 1, yvo_never_expires), yvo_e_access_denied);
    EXPECT_EQ(yvo::api::test_support::last_error(*carol).second,
              "at yvo_blob_update: Access to the entry has been denied.\n"
              "User 'carol' may not write entry 'notes_bob'.");
}

// A write of a reserved entry as a client that skips the library's own
// refusal of reserved names sends it: the node decides.
yvo_error_t raw_merge(yvo_handle_t handle, const char * name)
{
    auto * client = yvo::api::live_client(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    return yvo::client::blob_merge(*client, {yvo::compute_alias_id(name), name}, {"planted", 7}, 0, true,
                                   yvo::timespec{})
        .code;
}

// A table's reserved entries (the marker and generation of its moves among
// them) change with the table: ALTER there, or DROP for a removal; those of
// no table are the administrator's.
TEST(entry_rights, a_tables_reserved_entries_change_only_with_the_table)
{
    // Every privilege a table's rows and definition need, of the user's own.
    const std::string every_table_privilege =
        "ALTER USER 'bob' SET PRIVILEGES SELECT, INSERT, UPDATE, DELETE, ALTER, CREATE, DROP, GRANT";
    const struct
    {
        const char * what;
        std::vector<std::string> setup;
        const char * entry;
        yvo_error_t code;
    } cases[] = {
        {"no privilege", {}, "..ts.t.bkt.moving", yvo_e_access_denied},
        {"every privilege but ALTER",
         {"GRANT SELECT, INSERT, UPDATE, DELETE, DROP ON t TO bob"},
         "..ts.t.bkt.moving",
         yvo_e_access_denied},
        {"ALTER on the table", {"GRANT ALTER ON t TO bob"}, "..ts.t.bkt.moving", yvo_e_ok},
        {"ALTER on another table",
         {"CREATE TABLE u ($timestamp TIMESTAMP, x INT64)", "GRANT ALTER ON u TO bob"},
         "..ts.t.bkt.moves",
         yvo_e_access_denied},
        {"a table that does not exist", {every_table_privilege}, "..ts.gone.bkt.moving", yvo_e_access_denied},
        {"another reserved name", {every_table_privilege}, "..nodes.config", yvo_e_access_denied},
        {"SYSTEM of its own, for a table that does not exist",
         {"ALTER USER 'bob' SET PRIVILEGES SYSTEM"},
         "..ts.gone.bkt.moving",
         yvo_e_ok},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        const auto bob = c.user_handle("bob");
        for (const auto & setup : one.setup)
            c.as_admin(setup);
        EXPECT_EQ(raw_merge(*bob, one.entry), one.code);
        const void * content = nullptr;
        std::size_t size = 0;
        const yvo_error_t read = yvo_reserved_blob_get(c.admin, one.entry, &content, &size, 0);
        if (content != nullptr) yvo_release(c.admin, content);
        EXPECT_EQ(read, one.code == yvo_e_ok ? yvo_e_ok : yvo_e_alias_not_found);
    }
}

// A symbol table's entries, as a user's handle uses them: a symbol, a code,
// the count of the codes handed out, a version of a table that has none yet,
// and the removal of a symbol.
struct symbol_entry_use
{
    const char * name;
    std::function<yvo_error_t(yvo_handle_t)> make;
    // The entry it reads or writes: a refused use leaves it as it was.
    const char * entry;
    // What a refusal says.
    const char * refusal;
};

std::string integer_text(yvo_handle_t handle, const char * alias)
{
    std::int64_t value = 0;
    const yvo_error_t code = yvo_int_get(handle, alias, &value);
    return code == yvo_e_ok ? std::to_string(value) : fmt::format("0x{:08X}", static_cast<unsigned>(code));
}

std::string symbol_entry_text(yvo_handle_t handle, const char * alias)
{
    return std::string_view{alias}.starts_with("$yvo.symbols.code.") ? blob_text(handle, alias)
                                                                     : integer_text(handle, alias);
}

const std::vector<symbol_entry_use> & symbol_entry_uses()
{
    static const std::vector<symbol_entry_use> all = {
        {"read a symbol",
         [](yvo_handle_t h) {
             std::int64_t code = 0;
             return yvo_int_get(h, "$yvo.symbols.sym.ink_names.red", &code);
         },
         "$yvo.symbols.sym.ink_names.red",
         "at yvo_int_get: Access to the entry has been denied.\nUser 'bob' may not read symbol table "
         "'ink_names'."},
        {"write a symbol",
         [](yvo_handle_t h) {
             return yvo_int_put(h, "$yvo.symbols.sym.ink_names.plum", 7, yvo_never_expires);
         },
         "$yvo.symbols.sym.ink_names.plum",
         "at yvo_int_put: Access to the entry has been denied.\nUser 'bob' may not write symbol table "
         "'ink_names'."},
        {"write a code",
         [](yvo_handle_t h) {
             return yvo_blob_put(h, "$yvo.symbols.code.ink_names.7", "plum", 4, yvo_never_expires);
         },
         "$yvo.symbols.code.ink_names.7",
         "at yvo_blob_put: Access to the entry has been denied.\nUser 'bob' may not write symbol table "
         "'ink_names'."},
        {"count codes handed out",
         [](yvo_handle_t h) {
             std::int64_t count = 0;
             return yvo_int_add(h, "$yvo.symbols.index.ink_names", 5, &count);
         },
         "$yvo.symbols.index.ink_names",
         "at yvo_int_add: Access to the entry has been denied.\nUser 'bob' may not write symbol table "
         "'ink_names'."},
        {"make a version",
         [](yvo_handle_t h) {
             return yvo_int_put(h, "$yvo.symbols.version.ink_names", 1, yvo_never_expires);
         },
         "$yvo.symbols.version.ink_names",
         "at yvo_int_put: Access to the entry has been denied.\nUser 'bob' may not write symbol table "
         "'ink_names'."},
        {"remove a symbol", [](yvo_handle_t h) { return yvo_remove(h, "$yvo.symbols.sym.ink_names.red"); },
         "$yvo.symbols.sym.ink_names.red",
         "at yvo_remove: Access to the entry has been denied.\nUser 'bob' lacks DROP on entry "
         "'$yvo.symbols.sym.ink_names.red'."},
    };
    return all;
}

// A symbol table's entries hold the texts of the rows of the tables that
// name it: they are read with such a table and written with its rows
// (INSERT or UPDATE), whoever else asks; nobody but the administrator
// takes a string out, or touches a symbol table no table names. Before,
// any user wrote any symbol table's strings and codes.
TEST(entry_rights, a_symbol_tables_entries_are_used_with_the_tables_that_name_it)
{
    // Per use in the order of symbol_entry_uses(): whether it is allowed.
    const struct
    {
        const char * what;
        std::vector<std::string> setup;
        std::vector<bool> allowed;
    } cases[] = {
        {"no privilege", {}, {false, false, false, false, false, false}},
        {"every privilege on a table that names no symbol table",
         {"GRANT ALL ON t TO bob"},
         {false, false, false, false, false, false}},
        {"SELECT on a table that names it",
         {"GRANT SELECT ON drafts TO bob"},
         {true, false, false, false, true, false}},
        {"INSERT on a table that names it",
         {"GRANT INSERT ON drafts TO bob"},
         {true, true, true, true, true, false}},
        {"UPDATE on a table that names it",
         {"GRANT UPDATE ON inks TO bob"},
         {true, true, true, true, true, false}},
        {"INSERT on a table that names it, DENIED on another",
         {"GRANT INSERT ON drafts TO bob", "GRANT DENIED ON inks TO bob"},
         {true, true, true, true, true, false}},
        {"INSERT of its own, the table gone",
         {"ALTER USER 'bob' SET PRIVILEGES INSERT", "DROP TABLE inks", "DROP TABLE drafts"},
         {false, false, false, false, false, false}},
        {"SYSTEM of its own",
         {"ALTER USER 'bob' SET PRIVILEGES SYSTEM"},
         {true, true, true, true, true, true}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        c.as_admin("CREATE TABLE inks ($timestamp TIMESTAMP, c SYMBOL(ink_names)) SHARD_SIZE = 1d");
        c.as_admin("CREATE TABLE drafts ($timestamp TIMESTAMP, c SYMBOL(ink_names)) SHARD_SIZE = 1d");
        c.as_admin("INSERT INTO inks ($timestamp, c) VALUES (2024-01-01, 'red')");
        ASSERT_EQ(yvo_remove(c.admin, "$yvo.symbols.version.ink_names"), yvo_e_ok);
        const auto bob = c.user_handle("bob");
        for (const auto & setup : one.setup)
            c.as_admin(setup);
        for (std::size_t u = 0; u < symbol_entry_uses().size(); ++u) {
            const auto & use = symbol_entry_uses()[u];
            SCOPED_TRACE(use.name);
            const std::string before = symbol_entry_text(c.admin, use.entry);
            const yvo_error_t code = use.make(*bob);
            if (one.allowed[u]) {
                EXPECT_EQ(code, yvo_e_ok) << yvo::api::test_support::last_error(*bob).second;
                continue;
            }
            EXPECT_EQ(code, yvo_e_access_denied);
            EXPECT_EQ(yvo::api::test_support::last_error(*bob).second, use.refusal);
            EXPECT_EQ(symbol_entry_text(c.admin, use.entry), before);
        }
    }
}

// Symbol tables are shared by name: a table that names one shares its
// strings with every table that names it already. So a user makes a table,
// or adds a column, naming a symbol table that exists only when it may write
// that symbol table already (INSERT or UPDATE on a table that names it; a
// symbol table no table names is the administrator's), and changes a string
// a symbol table holds only with UPDATE on every table that names it, as the
// change reaches all their rows. Before, a user with CREATE made a table
// naming the administrator's symbol table and rewrote its strings: the
// administrator's rows read 'omega' where 'alpha' was written.
TEST(entry_rights, a_symbol_table_is_written_only_through_the_rights_of_its_own_tables)
{
    const std::string naming =
        "CREATE TABLE sy_bob ($timestamp TIMESTAMP, s SYMBOL(sy_names)) SHARD_SIZE = 1d";
    const std::string created_refusal =
        "User 'bob' lacks CREATE, which creating table 'sy_bob' needs, or the right to write symbol table "
        "'sy_names' that it names (INSERT or UPDATE on a table that names it already).";
    const struct
    {
        const char * what;
        // The administrator's, once bob holds CREATE of its own.
        std::vector<std::string> setup;
        // Bob's: every one but the last answers 0.
        std::vector<std::string> statements;
        // What the last answers, and its message when it is refused.
        yvo_error_t code;
        std::string refusal;
        // What bob's rewrite of 'alpha' as 'omega' answers.
        yvo_error_t rewrite;
    } cases[] = {
        {"CREATE alone", {}, {naming}, yvo_e_access_denied, created_refusal, yvo_e_access_denied},
        {"CREATE, and SELECT on a table that names it",
         {"GRANT SELECT ON sy_al TO bob"},
         {naming},
         yvo_e_access_denied,
         created_refusal,
         yvo_e_access_denied},
        {"CREATE, a new symbol table",
         {},
         {"CREATE TABLE sy_bob ($timestamp TIMESTAMP, s SYMBOL(sy_fresh)) SHARD_SIZE = 1d"},
         yvo_e_ok,
         "",
         yvo_e_access_denied},
        {"CREATE, a column added to a table of its own",
         {},
         {"CREATE TABLE sy_bob ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d",
          "ALTER TABLE sy_bob ADD s SYMBOL(sy_names)"},
         yvo_e_access_denied,
         "Could not insert columns into table 'sy_bob'.\nUser 'bob' lacks ALTER on table 'sy_bob', or the "
         "right to write symbol table 'sy_names' that its new columns name (INSERT or UPDATE on a table "
         "that names it already).",
         yvo_e_access_denied},
        {"CREATE, a symbol table whose tables are gone",
         {},
         {"CREATE TABLE sy_bob ($timestamp TIMESTAMP, s SYMBOL(sy_old)) SHARD_SIZE = 1d"},
         yvo_e_access_denied,
         "User 'bob' lacks CREATE, which creating table 'sy_bob' needs, or the right to write symbol table "
         "'sy_old' that it names (INSERT or UPDATE on a table that names it already).",
         yvo_e_access_denied},
        {"CREATE, and INSERT on a table that names it",
         {"GRANT INSERT ON sy_al TO bob"},
         {naming},
         yvo_e_ok,
         "",
         yvo_e_access_denied},
        {"CREATE, and UPDATE on every table that names it",
         {"GRANT UPDATE ON sy_al TO bob"},
         {naming},
         yvo_e_ok,
         "",
         yvo_e_ok},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        c.as_admin("CREATE TABLE sy_al ($timestamp TIMESTAMP, s SYMBOL(sy_names)) SHARD_SIZE = 1d");
        c.as_admin("INSERT INTO sy_al ($timestamp, s) VALUES (2024-01-01, 'alpha')");
        c.as_admin("CREATE TABLE sy_gone ($timestamp TIMESTAMP, s SYMBOL(sy_old)) SHARD_SIZE = 1d");
        c.as_admin("INSERT INTO sy_gone ($timestamp, s) VALUES (2024-01-01, 'old')");
        c.as_admin("DROP TABLE sy_gone");
        c.as_admin("ALTER USER 'bob' SET PRIVILEGES CREATE");
        for (const auto & setup : one.setup)
            c.as_admin(setup);
        std::int64_t code = 0;
        ASSERT_EQ(yvo_int_get(c.admin, "$yvo.symbols.sym.sy_names.alpha", &code), yvo_e_ok);
        const std::string alpha = fmt::format("$yvo.symbols.code.sy_names.{}", code);

        const auto bob = c.user_handle("bob");
        for (std::size_t s = 0; s + 1 < one.statements.size(); ++s)
            ASSERT_EQ(run(*bob, one.statements[s]).code, yvo_e_ok) << one.statements[s];
        const auto last = run(*bob, one.statements.back());
        EXPECT_EQ(last.code, one.code) << last.message;
        if (one.code != yvo_e_ok) {
            EXPECT_EQ(last.message, one.refusal);
        }

        EXPECT_EQ(yvo_blob_update(*bob, alpha.c_str(), "omega", 5, yvo_never_expires), one.rewrite)
            << yvo::api::test_support::last_error(*bob).second;
        if (one.rewrite != yvo_e_ok) {
            EXPECT_EQ(yvo::api::test_support::last_error(*bob).second,
                      "at yvo_blob_update: Access to the entry has been denied.\nUser 'bob' may not change "
                      "symbol table 'sy_names': a change of a string it holds needs UPDATE on every table "
                      "that names it, a new string INSERT or UPDATE on one of them.");
        }
        // A handle of its own, whose cache of the symbol table is empty.
        open_handle fresh;
        c.log_in(fresh, "admin", c.admin_secret);
        const auto rows = run(fresh, "SELECT s FROM sy_al");
        ASSERT_EQ(rows.code, yvo_e_ok) << rows.message;
        EXPECT_EQ(rows.rows, (table{{one.rewrite == yvo_e_ok ? "omega" : "alpha"}}));
    }
}

// The administrator's order book, whose snapshot a user without any right
// on its tables rewrites: the node refuses the write; and one that may
// write the entry (UPDATE of its own) but not read the tables makes a state
// the replay passes over, as the snapshot's seal shows, so that the book
// stays the book of its events.
TEST(entry_rights, an_order_book_snapshot_is_forged_by_no_one_who_may_not_read_its_tables)
{
    secured_cluster c;
    for (const std::string side : {"buy", "sell"})
        c.as_admin(
            fmt::format("CREATE TABLE vault_{} ($timestamp TIMESTAMP, sequence INT64, order_id STRING, "
                        "type SYMBOL(vault_types), reason SYMBOL(vault_reasons), price DOUBLE, size DOUBLE, "
                        "funds DOUBLE) SHARD_SIZE = 1h",
                        side));
    c.as_admin(
        "INSERT INTO vault_buy ($timestamp, sequence, order_id, type, reason, price, size, funds) VALUES "
        "(2024-01-01T09:01:00, 1, '00000000-0000-0000-0000-000000000776', 'open', '', 777.0, 1.0, 0.0), "
        "(2024-01-01T09:20:00, 2, '00000000-0000-0000-0000-000000000778', 'open', '', 10.0, 1.0, 0.0)");
    const std::string book = "ORDERBOOK((SELECT * FROM vault_buy, vault_sell), (2024-01-01T09:30:00), "
                             "ENGINE=COINBASE, PRODUCT='SECRET-USD', MODE=FULL)";
    const table levels{{"10", "1", "BUY"}, {"777", "1", "BUY"}};
    const auto rows = [&] {
        const answer out = run(c.admin, book);
        EXPECT_EQ(out.code, yvo_e_ok) << out.message;
        table shown;
        for (const auto & row : out.rows)
            shown.push_back({row.begin() + 1, row.end()});
        return shown;
    };
    ASSERT_EQ(rows(), levels);
    const auto names = listed(c.admin, "coinbase/");
    ASSERT_EQ(names.size(), 1u);
    const char * snapshot = names.front().c_str();
    // The state, stored at the second event, with the price 777.0 of the
    // first made 111.0: a replay from the snapshot reads no event that gives
    // it back.
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.admin, snapshot, &content, &size), yvo_e_ok);
    std::string forged{static_cast<const char *>(content), size};
    yvo_release(c.admin, content);
    const double real = 777.0, fake = 111.0;
    const std::string real_bytes{reinterpret_cast<const char *>(&real), sizeof real};
    const std::string fake_bytes{reinterpret_cast<const char *>(&fake), sizeof fake};
    std::size_t replaced = 0;
    for (auto at = forged.find(real_bytes); at != std::string::npos; at = forged.find(real_bytes, at + 1)) {
        forged.replace(at, fake_bytes.size(), fake_bytes);
        ++replaced;
    }
    ASSERT_NE(replaced, 0u);

    // Without any right: refused, and nothing of the book is listed.
    const auto bob = c.user_handle("bob");
    EXPECT_EQ(yvo_blob_update(*bob, snapshot, forged.data(), forged.size(), yvo_never_expires),
              yvo_e_access_denied);
    EXPECT_TRUE(listed(*bob, "coinbase/").empty());
    EXPECT_EQ(rows(), levels);
    // With UPDATE of its own, the write goes through; the replay passes the
    // forged state over.
    c.as_admin("ALTER USER 'carol' SET PRIVILEGES UPDATE");
    const auto carol = c.user_handle("carol");
    ASSERT_EQ(yvo_blob_update(*carol, snapshot, forged.data(), forged.size(), yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(run(*carol, "SELECT price FROM vault_buy").code, yvo_e_access_denied);
    EXPECT_EQ(rows(), levels);
}

} // namespace YVO_FILE_ID
