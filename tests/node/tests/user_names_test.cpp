// A user's name is one user's: CREATE USER of a name the nodes' own
// configuration holds is refused and leaves that user's logins and sessions
// as they were, and a session of a dropped user stays refused once a user of
// another key is made under its name.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include "auth/credentials.hpp"
#include "crypto/key_pair.hpp"
#include "node/stores/admin_store.hpp"
#include "records/entries/privilege.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;
using yvo::api::test_support::open_handle;

// The configured user weak (uid 30) may only insert (it reads nothing); bob may manage users
// and read.
struct configured_names : ::testing::Test
{
    secured_cluster c;
    yvo::crypto::key_pair weak_keys;

    void SetUp() override
    {
        weak_keys.generate();
        yvo::test_node::admin_store::user weak;
        weak.uid = 30;
        weak.privileges = yvo::auth::bits(yvo::auth::privilege::INSERT);
        c.nodes.add_user("weak", weak_keys.ascii_public_key(), weak);
        c.as_admin("ALTER USER 'bob' SET PRIVILEGES USER_MANAGE, SELECT");
    }

    std::unique_ptr<open_handle> weak_handle()
    {
        auto handle = std::make_unique<open_handle>();
        c.log_in(*handle, "weak", weak_keys.ascii_private_key());
        return handle;
    }
};

TEST_F(configured_names, create_user_of_a_configured_name_is_refused)
{
    const auto bob = c.user_handle("bob");
    const auto weak = weak_handle();
    ASSERT_EQ(run(*weak, "SELECT x FROM t").code, yvo_e_access_denied);
    const struct
    {
        yvo_handle_t maker;
        const char * name;
        const char * clauses;
        yvo_error_t code;
    } cases[] = {
        // Only a superuser makes or changes a superuser: admin is one.
        {*bob, "admin", "", yvo_e_access_denied},
        {*bob, "weak", " PRIVILEGES SELECT", yvo_e_alias_already_exists},
        {c.admin, "admin", " SUPERUSER", yvo_e_alias_already_exists},
        {c.admin, "weak", " PRIVILEGES ALL", yvo_e_alias_already_exists},
    };
    for (const auto & one : cases) {
        const std::string file = temp_file(fmt::format("taken_{}", one.name));
        const auto out = run(one.maker, fmt::format("CREATE USER '{}' USER_SECURITY_FILE '{}'{}", one.name,
                                                    file, one.clauses));
        EXPECT_EQ(out.code, one.code) << one.name << ": " << out.message;
        EXPECT_FALSE(std::filesystem::exists(file)) << "no key of " << one.name << " is left to log in with";
    }
    EXPECT_EQ(run(c.admin, "SHOW USER 'admin'").rows, table{});
    EXPECT_EQ(run(c.admin, "SHOW USER 'weak'").rows, table{});

    // The sessions open before answer as they did, and the users log in
    // with their own keys.
    EXPECT_EQ(run(c.admin, "CREATE TABLE u ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d").code, yvo_e_ok);
    EXPECT_EQ(run(*weak, "SELECT x FROM t").code, yvo_e_access_denied);
    EXPECT_EQ(run(*weak, "INSERT INTO t ($timestamp, x) VALUES (2024-01-04, 4)").code, yvo_e_ok);
    const auto again = weak_handle();
    EXPECT_EQ(run(*again, "SELECT x FROM t").code, yvo_e_access_denied);
    open_handle admin_again;
    c.log_in(admin_again, "admin", c.admin_secret);
    EXPECT_EQ(run(admin_again, "SELECT x FROM t").rows, (table{{"1"}, {"2"}, {"3"}, {"4"}}));
}

// A session proves the key it logged in with: DROP USER refuses it at once,
// and a user made again under the name, with another key, is not the one it
// logged in as, whether the new user takes the old uid or another.
TEST(remade_users, a_dropped_users_session_stays_refused)
{
    for (const char * uid : {" UID 40", " UID 41", ""}) {
        SCOPED_TRACE(uid);
        secured_cluster c;
        c.as_admin(fmt::format("CREATE USER 'pu_x' UID 40 USER_SECURITY_FILE '{}'", temp_file("pu_old")));
        c.as_admin("GRANT SELECT ON t TO pu_x");
        open_handle old_session;
        const auto old_key = yvo::auth::load_user_credentials(temp_file("pu_old"));
        ASSERT_FALSE(old_key.error);
        c.log_in(old_session, "pu_x", old_key.secret_key);
        ASSERT_EQ(run(old_session, "SELECT x FROM t").rows.size(), 3u);

        c.as_admin("DROP USER 'pu_x'");
        EXPECT_EQ(run(old_session, "SELECT x FROM t").code, yvo_e_access_denied);
        c.as_admin(fmt::format("CREATE USER 'pu_x'{} USER_SECURITY_FILE '{}'", uid, temp_file("pu_new")));
        c.as_admin("GRANT SELECT ON t TO pu_x");
        // Refused on the connections it has; one it has to open anew is
        // refused its login.
        for (const char * read : {"SELECT x FROM t", "SELECT count(x) FROM t"}) {
            const auto out = run(old_session, read);
            EXPECT_TRUE(out.code == yvo_e_access_denied || out.code == yvo_e_login_failed)
                << read << ": 0x" << std::hex << out.code << " " << out.message;
            EXPECT_TRUE(out.rows.empty()) << read;
        }

        // The new user's own key logs in and reads; the old one no longer
        // logs in at all.
        open_handle new_session;
        const auto new_key = yvo::auth::load_user_credentials(temp_file("pu_new"));
        ASSERT_FALSE(new_key.error);
        c.log_in(new_session, "pu_x", new_key.secret_key);
        EXPECT_EQ(run(new_session, "SELECT x FROM t").rows.size(), 3u);
        open_handle fresh_old;
        ASSERT_EQ(yvo_option_set_cluster_public_key(fresh_old, c.cluster_key.c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_user_credentials(fresh_old, "pu_x", old_key.secret_key.c_str()), yvo_e_ok);
        EXPECT_NE(yvo_connect(fresh_old, c.nodes.uri().c_str()), yvo_e_ok);
    }
}

} // namespace YVO_FILE_ID
