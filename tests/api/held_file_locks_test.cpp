// CREATE USER and COPY replace files beside their target under a lock of the
// target's folder (flock), and hold a shared lock on the key file CREATE
// USER may put back. Any local user who can read the folder (or an old key
// file of mode 0644) can take those locks first and keep them: a statement
// waits for them no longer than the handle's time-out, then fails as a
// local failure that names the holder, with nothing written. Another
// process holds the lock here, as another user's would.

#include "node/test_node.hpp"
#include "support/held_lock.hpp"
#include "support/within_bound.hpp"

#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"
#include "secured_node.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using yvo::test::lock_holder;
namespace fs = std::filesystem;

std::string file_text(const fs::path & path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

std::size_t users_on(yvo::test_node::cluster & nodes)
{
    std::size_t count = 0;
    nodes.change_stores([&](yvo::test_node::stores & data) {
        data.admin.at(0).with_contents(
            [&](yvo::test_node::admin_store::contents & store) { count = store.users.size(); });
    });
    return count;
}

constexpr const char * held_text = "another process holds its folder, or the file it replaces, locked for "
                                   "longer than the time-out; nothing was written there";

struct held_locks : ::testing::Test
{
    connected_cluster c{1};
    scratch_folder folder{"yvo-held-locks"};

    held_locks() { EXPECT_EQ(yvo_option_set_timeout(c.handle, 1000), yvo_e_ok); }

    // The answer of `statement` while another process holds `held` locked.
    query_table while_held(const fs::path & held, const std::string & statement)
    {
        const lock_holder holder{held};
        EXPECT_TRUE(holder.locked());
        return run_query(c.handle, statement);
    }
};

TEST_F(held_locks, create_user_into_a_folder_another_process_holds_fails_and_makes_no_user)
{
    const fs::path key = folder.path / "bob.json";
    const std::string create = "CREATE USER 'bob' USER_SECURITY_FILE '" + key.string() + "'";
    const auto refused = while_held(folder.path, create);
    EXPECT_EQ(refused.code, yvo_e_system_local);
    EXPECT_EQ(refused.message, "Cannot open the user security file '" + key.string() + "': " + held_text +
                                   "; no user was created.");
    EXPECT_EQ(users_on(c.nodes), 0u);
    EXPECT_TRUE(folder.files().empty());
    // Once the other process lets go, the statement goes through.
    EXPECT_EQ(run_query(c.handle, create).code, yvo_e_ok);
    EXPECT_EQ(folder.files(), std::vector<std::string>{"bob.json"});
}

// The key file CREATE USER replaces keeps a second name until the cluster
// answers, under a shared lock that another process's lock on the old file
// (mode 0644, so that anyone may open it) would hold up.
TEST_F(held_locks, create_user_over_a_key_file_another_process_holds_leaves_it_as_it_was)
{
    const fs::path key = folder.path / "bob.json";
    {
        std::ofstream old{key};
        old << "old";
    }
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    const auto refused = while_held(key, "CREATE USER 'bob' USER_SECURITY_FILE '" + key.string() + "'");
    EXPECT_EQ(refused.code, yvo_e_system_local);
    EXPECT_EQ(refused.message, "Cannot write the user security file '" + key.string() + "': " + held_text +
                                   "; no user was created.");
    EXPECT_EQ(users_on(c.nodes), 0u);
    EXPECT_EQ(file_text(key), "old");
    EXPECT_EQ(folder.files(), std::vector<std::string>{"bob.json"});
}

// Another process holds the folder, and lets it go while it still holds
// the key file CREATE USER replaces: the statement's lock waits end within
// one time-out all together, the folder's lock held while it waits for the
// key file no longer than what is left. Before, each lock waited a whole
// time-out (15.3 s at 8 s). The bound is the same run's single wait, for
// the key file alone, and half of it more: it holds on a busy machine, and
// a second whole wait (here three quarters of a time-out, then one) passes
// it.
TEST(held_locks_on_a_secured_node, create_user_waits_for_every_lock_within_one_time_out)
{
    using clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds timeout{2000};
    secured_node c;
    ASSERT_EQ(yvo_option_set_timeout(c.admin, static_cast<int>(timeout.count())), yvo_e_ok);
    scratch_folder folder{"yvo-held-locks"};
    const fs::path key = folder.path / "bob.json";
    {
        std::ofstream old{key};
        old << "old";
    }
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    const std::string create = "CREATE USER 'bob' USER_SECURITY_FILE '" + key.string() + "'";
    const std::string refusal =
        "Cannot write the user security file '" + key.string() + "': " + held_text + "; no user was created.";
    const lock_holder key_holder{key};
    ASSERT_TRUE(key_holder.locked());

    auto started = clock::now();
    const auto alone = run_query(c.admin, create);
    const auto single_wait = clock::now() - started;
    EXPECT_EQ(alone.code, yvo_e_system_local);
    EXPECT_EQ(alone.message, refusal);

    lock_holder folder_holder{folder.path};
    ASSERT_TRUE(folder_holder.locked());
    started = clock::now();
    std::thread letting_go{[&] {
        std::this_thread::sleep_for(timeout * 3 / 4);
        folder_holder.let_go();
    }};
    const auto refused = run_query(c.admin, create);
    const auto both_waits = clock::now() - started;
    letting_go.join();
    EXPECT_EQ(refused.code, yvo_e_system_local);
    EXPECT_EQ(refused.message, refusal);
    EXPECT_TRUE(yvo::test::within(
        both_waits, {.baselines = {{1.5, single_wait, "the same statement, the key file alone held"}}}))
        << "the folder, then the key file";
    EXPECT_EQ(users_on(c.nodes), 0u);
    EXPECT_EQ(file_text(key), "old");
    EXPECT_EQ(folder.files(), std::vector<std::string>{"bob.json"});
}

TEST_F(held_locks, copy_into_a_folder_another_process_holds_fails_and_writes_nothing)
{
    ASSERT_EQ(run_query(c.handle, "CREATE TABLE t ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d").code,
              yvo_e_ok);
    ASSERT_EQ(run_query(c.handle, "INSERT INTO t ($timestamp, x) VALUES (2024-01-01, 1)").code, yvo_e_ok);
    const fs::path out = folder.path / "t.csv";
    const std::string copy = "COPY (SELECT $timestamp, x FROM t) INTO '" + out.string() + "' FORMAT CSV";
    const auto refused = while_held(folder.path, copy);
    EXPECT_EQ(refused.code, yvo_e_system_local);
    EXPECT_EQ(refused.message, "Cannot open '" + out.string() + "': " + held_text + ".");
    EXPECT_TRUE(folder.files().empty());
    EXPECT_EQ(run_query(c.handle, copy).code, yvo_e_ok);
    EXPECT_EQ(folder.files(), std::vector<std::string>{"t.csv"});
}

} // namespace YVO_FILE_ID
