#pragma once

// Two secured test nodes for the privilege tests: an administrator (a
// configured superuser) with a table t of three rows, the users bob (uid 12)
// and carol (uid 13) without privileges of their own, handles logged in as
// any of them, and what a refused request must leave alone.

#include "statement_rows.hpp"

#include "auth/credentials.hpp"
#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace yvo::test_node::secured {

using namespace yvo::test_node::statements;
using yvo::api::test_support::open_handle;

// A file of this run's own under the test folder.
inline std::string temp_file(const std::string & name)
{
    return fmt::format("{}privileges_{}_{}.json", ::testing::TempDir(), ::getpid(), name);
}

// What a denied request must leave alone, as the administrator sees it.
struct snapshot
{
    answer rows;
    std::vector<std::string> tables;
    std::map<std::string, std::uint64_t> users;
    answer grants;

    friend bool operator==(const snapshot & a, const snapshot & b)
    {
        return a.rows.code == b.rows.code && a.rows.rows == b.rows.rows && a.tables == b.tables &&
               a.users == b.users && a.grants.rows == b.grants.rows;
    }
};

// A change made on a handle, and its code.
using handle_change = std::function<yvo_error_t(yvo_handle_t)>;

// The statement `text` as such a change.
inline handle_change statement_change(std::string text)
{
    return [text](yvo_handle_t handle) { return run(handle, text).code; };
}

// The set SHOW GRANTS gives the user of `uid` as inherited on `entry`; "0"
// when it names the user not.
inline std::string inherited_by(yvo_handle_t admin, const std::string & entry, const std::string & uid)
{
    for (const auto & row : run(admin, "SHOW GRANTS ON " + entry).rows)
        if (row.size() == 4 && row[1] == uid) return row[3];
    return "0";
}

// The tags `entry` carries, in order.
inline std::vector<std::string> tags_of(yvo_handle_t handle, const char * entry)
{
    const char ** tags = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(yvo_get_tags(handle, entry, &tags, &count), yvo_e_ok) << entry;
    std::vector<std::string> out(tags, tags + count);
    yvo_release(handle, tags);
    return out;
}

// Two secured nodes; the administrator (a configured superuser) made table
// t with three rows, and the users bob (uid 12) and carol (uid 13), who
// have no privilege of their own.
struct secured_cluster
{
    yvo::test_node::cluster nodes{{.nodes = 2}};
    std::string cluster_key;
    // The administrator's secret key, for another login as admin.
    std::string admin_secret;
    open_handle admin;

    secured_cluster()
    {
        cluster_key = nodes.enable_security();
        yvo::crypto::key_pair keys;
        keys.generate();
        nodes.add_user("admin", keys.ascii_public_key());
        admin_secret = keys.ascii_private_key();
        log_in(admin, "admin", admin_secret);
        as_admin("CREATE TABLE t ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        as_admin("INSERT INTO t ($timestamp, x) VALUES (2024-01-01, 1), (2024-01-02, 2), (2024-01-03, 3)");
        make_user("bob", 12);
        make_user("carol", 13);
    }

    void log_in(yvo_handle_t handle, const std::string & name, const std::string & secret)
    {
        ASSERT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key.c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_user_credentials(handle, name.c_str(), secret.c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok) << name;
    }

    void as_admin(const std::string & statement)
    {
        const auto out = run(admin, statement);
        ASSERT_EQ(out.code, yvo_e_ok) << statement << ": " << out.message;
    }

    void make_user(const std::string & name, int uid)
    {
        as_admin(fmt::format("CREATE USER '{}' UID {} USER_SECURITY_FILE '{}'", name, uid, temp_file(name)));
    }

    // A handle logged in as a user CREATE USER made, from its security file.
    std::unique_ptr<open_handle> user_handle(const std::string & name)
    {
        auto handle = std::make_unique<open_handle>();
        const auto credentials = yvo::auth::load_user_credentials(temp_file(name));
        EXPECT_FALSE(credentials.error) << credentials.error.message();
        log_in(*handle, credentials.username, credentials.secret_key);
        return handle;
    }

    snapshot state()
    {
        snapshot now{
            run(admin, "SELECT x FROM t"), nodes.tables().names(), {}, run(admin, "SHOW GRANTS ON t")};
        nodes.change_stores([&](yvo::test_node::stores & data) {
            data.admin.at(0).with_contents([&](yvo::test_node::admin_store::contents & store) {
                for (const auto & [name, user] : store.users)
                    now.users[name] = user.privileges;
            });
        });
        return now;
    }
};

} // namespace yvo::test_node::secured
