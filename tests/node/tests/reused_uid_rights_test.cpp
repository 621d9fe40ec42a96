// A uid outlives its user: DROP USER leaves the grants kept for it, and the
// next user given it holds them. So a uid that still holds grants is given
// (named by CREATE USER's UID, or the one the nodes give) only by a
// superuser or by a maker that holds every one of those grants itself, on
// each table, tag and entry whose list names the uid: a user who may manage
// users, and nothing more, makes no user through whom it reads what it was
// never granted.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;

constexpr const char * refusal =
    "User 'carol' may not make the user 'eve': that needs USER_MANAGE, a superuser to make a superuser, "
    "and, when its uid still holds a dropped user's grants, each of them held itself (give it a UID that "
    "holds none, or have a superuser make it).";

// The administrator makes dan (the nodes give it uid 100) and grants it
// what `grants` say; carol, who holds `carol` of its own, drops dan and
// makes eve, naming `uid` (or none). What eve may then read of table t.
TEST(reused_uid_rights, a_uid_that_holds_a_dropped_users_grants_is_given_only_by_one_who_holds_them)
{
    const struct
    {
        const char * what;
        std::vector<std::string> grants;
        const char * carol;
        const char * uid;
        bool made;
        // Whether eve, when made, reads t.
        bool reads;
    } cases[] = {
        {"USER_MANAGE alone, the dropped user's uid named",
         {"GRANT SELECT ON t TO dan"},
         "USER_MANAGE",
         " UID 100",
         false,
         false},
        {"USER_MANAGE alone, the uid the nodes give",
         {"GRANT SELECT ON t TO dan"},
         "USER_MANAGE",
         "",
         false,
         false},
        {"USER_MANAGE alone, a grant through a tag",
         {"ATTACH TAGS 'tg' TO t", "GRANT SELECT ON tg TO dan"},
         "USER_MANAGE",
         "",
         false,
         false},
        {"USER_MANAGE alone, a grant on a single entry",
         {"GRANT SELECT ON eb TO dan"},
         "USER_MANAGE",
         "",
         false,
         false},
        {"USER_MANAGE alone, a uid that no list names",
         {"GRANT SELECT ON t TO dan"},
         "USER_MANAGE",
         " UID 200",
         true,
         false},
        {"USER_MANAGE alone, the dropped user denied",
         {"GRANT DENIED ON t TO dan"},
         "USER_MANAGE",
         "",
         true,
         false},
        {"USER_MANAGE and the grants held itself",
         {"GRANT SELECT ON t TO dan", "GRANT SELECT ON eb TO dan"},
         "USER_MANAGE, SELECT",
         "",
         true,
         true},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        ASSERT_EQ(yvo_blob_put(c.admin, "eb", "kept", 4, yvo_never_expires), yvo_e_ok);
        c.as_admin(fmt::format("CREATE USER 'dan' USER_SECURITY_FILE '{}'", temp_file("dan")));
        for (const auto & grant : one.grants)
            c.as_admin(grant);
        c.as_admin(fmt::format("ALTER USER 'carol' SET PRIVILEGES {}", one.carol));
        const auto carol = c.user_handle("carol");
        ASSERT_EQ(run(*carol, "DROP USER 'dan'").code, yvo_e_ok);
        const std::string file = temp_file("eve");
        std::filesystem::remove(file);
        const auto made =
            run(*carol, fmt::format("CREATE USER 'eve'{} USER_SECURITY_FILE '{}'", one.uid, file));
        if (!one.made) {
            EXPECT_EQ(made.code, yvo_e_access_denied) << made.message;
            EXPECT_EQ(made.message, refusal);
            EXPECT_EQ(run(c.admin, "SHOW USER 'eve'").rows, table{});
            EXPECT_FALSE(std::filesystem::exists(file)) << "no key of eve is left to log in with";
            continue;
        }
        ASSERT_EQ(made.code, yvo_e_ok) << made.message;
        const auto eve = c.user_handle("eve");
        EXPECT_EQ(run(*eve, "SELECT x FROM t").code, one.reads ? yvo_e_ok : yvo_e_access_denied);
    }
}

// The administrator, a superuser, gives a dropped user's uid again, and the
// new user holds the grants kept for it, as before.
TEST(reused_uid_rights, a_superuser_gives_a_dropped_users_uid_with_its_grants)
{
    for (const char * uid : {"", " UID 100"}) {
        SCOPED_TRACE(uid);
        secured_cluster c;
        c.as_admin(fmt::format("CREATE USER 'dan' USER_SECURITY_FILE '{}'", temp_file("dan")));
        c.as_admin("GRANT SELECT ON t TO dan");
        c.as_admin("DROP USER 'dan'");
        c.as_admin(fmt::format("CREATE USER 'eve'{} USER_SECURITY_FILE '{}'", uid, temp_file("eve")));
        EXPECT_EQ(run(c.admin, "SHOW USER 'eve'").rows.at(0).at(2), "100");
        const auto eve = c.user_handle("eve");
        EXPECT_EQ(run(*eve, "SELECT x FROM t").code, yvo_e_ok);
    }
}

} // namespace YVO_FILE_ID
