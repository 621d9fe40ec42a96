// The security files through yvo_option_load_security_files and CREATE USER
// against a test cluster that requires the handshake: what is refused (and
// said), and that the file CREATE USER writes is one a user logs in with.

#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"
#include "query_table.hpp"
#include "support/special_files.hpp"
#include "support/temporary_folder.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace fs = std::filesystem;

// A cluster that requires the handshake and knows the user "alice", with
// the files a client of it keeps: the cluster's public key (anyone may read
// it) and alice's security file (hers alone).
class secured_files : public ::testing::Test
{
  protected:
    secured_files()
    {
        folder_ = yvo::test::make_temporary_folder("yvo-security");
        alice_.generate();
        const std::string cluster_key = nodes_.enable_security();
        nodes_.add_user("alice", alice_.ascii_public_key());
        key_file_ = write("cluster.key", cluster_key, 0644);
        alice_file_ =
            write("alice.json",
                  R"({"username": "alice", "secret_key": ")" + alice_.ascii_private_key() + "\"}", 0600);
    }
    ~secured_files() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string write(const std::string & name, const std::string & content, unsigned mode) const
    {
        const fs::path path = folder_ / name;
        std::ofstream{path, std::ios::binary} << content;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path.string();
    }

    // The public key text the nodes hold for a user made by CREATE USER.
    std::string stored_public_key(const std::string & name)
    {
        std::string key;
        nodes_.change_stores([&](yvo::test_node::stores & data) {
            data.admin.at(0).with_contents([&](yvo::test_node::admin_store::contents & store) {
                key = store.users.at(name).public_key;
            });
        });
        return key;
    }

    yvo::test_node::cluster nodes_;
    yvo::crypto::key_pair alice_;
    fs::path folder_;
    std::string key_file_;
    std::string alice_file_;
};

TEST_F(secured_files, a_private_user_file_logs_in)
{
    open_handle handle;
    ASSERT_EQ(yvo_option_load_security_files(handle, key_file_.c_str(), alice_file_.c_str()), yvo_e_ok)
        << last_error(handle).second;
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_GE(nodes_.completed_handshakes(0), 1u);
}

// Each file is opened once, without waiting, and judged by its descriptor:
// a FIFO nobody writes to is refused at once, a file over its cap unread,
// and a user file that group or others may use is refused with its mode.
// The system's own failures (a missing file) keep their code's text.
TEST_F(secured_files, what_the_files_may_not_be_is_refused_and_said)
{
    const yvo::test::special_files special;
    const std::string shared = write("shared.json", "{}", 0644);
    const std::string group = write("group.json", "{}", 0640);
    const std::string sparse = write("sparse.json", "{}", 0600);
    fs::resize_file(sparse, std::uintmax_t{512} << 20);
    const std::string big_key = write("big.key", std::string(1025, 'P'), 0644);
    const std::string missing = (folder_ / "missing.json").string();
    const std::string prefix = "at yvo_option_load_security_files: ";
    const struct
    {
        std::string key_file;
        std::string user_file;
        yvo_error_t code;
        std::string message;
    } cases[] = {
        {special.fifo(), alice_file_, yvo_e_invalid_argument,
         "Cannot read the cluster public key file '" + special.fifo() + "': not a regular file."},
        {key_file_, special.fifo(), yvo_e_invalid_argument,
         "Cannot read the user security file '" + special.fifo() + "': not a regular file."},
        {key_file_, special.socket(), yvo_e_invalid_argument,
         "Cannot read the user security file '" + special.socket() + "': not a regular file."},
        {key_file_, special.folder(), yvo_e_invalid_argument,
         "Cannot read the user security file '" + special.folder() + "': not a regular file."},
        {key_file_, shared, yvo_e_invalid_argument,
         "Cannot read the user security file '" + shared +
             "': permissions 0644 are too open: a file that holds a secret must be readable and writable by "
             "its "
             "owner only (chmod 600)."},
        {key_file_, group, yvo_e_invalid_argument,
         "Cannot read the user security file '" + group +
             "': permissions 0640 are too open: a file that holds a secret must be readable and writable by "
             "its "
             "owner only (chmod 600)."},
        {key_file_, sparse, yvo_e_invalid_argument,
         "Cannot read the user security file '" + sparse + "': larger than 65536 bytes."},
        {big_key, alice_file_, yvo_e_invalid_crypto_key,
         "Cannot read the cluster public key file '" + big_key + "': larger than 1024 bytes."},
        {key_file_, missing, yvo_e_invalid_argument, "The argument is invalid."},
    };
    open_handle handle;
    for (const auto & item : cases) {
        yvo_error_t code = yvo_e_ok;
        EXPECT_TRUE(special.returns_without_a_writer([&] {
            code = yvo_option_load_security_files(handle, item.key_file.c_str(), item.user_file.c_str());
        })) << item.key_file
            << " " << item.user_file << " waited";
        EXPECT_EQ(code, item.code) << item.user_file;
        EXPECT_EQ(last_error(handle), std::make_pair(item.code, prefix + item.message));
    }
    // Nothing was installed: the cluster still wants the handshake.
    EXPECT_NE(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_EQ(nodes_.completed_handshakes(0), 0u);
}

// A program running as root loads the key files another local user put in
// a shared folder: alice's security file given to that user (0600, as its
// owner would keep it) and the cluster's key beside it. Each is refused,
// the message names the file, the owner found and the fix, and nothing is
// installed. Before, root logged in as the user the other user's file named.
TEST_F(secured_files, key_files_of_another_user_are_refused_and_said)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const fs::path shared = folder_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const auto given_away = [&](const std::string & from, const char * name) {
        const fs::path path = shared / name;
        fs::copy_file(from, path);
        EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        return path.string();
    };
    const std::string user_file = given_away(alice_file_, "alice.json");
    const std::string key_file = given_away(key_file_, "cluster.key");
    const auto refusal = [](const char * kind, const std::string & path) {
        return "at yvo_option_load_security_files: Cannot read the " + std::string{kind} + " '" + path +
               "': it belongs to uid 65534, neither to this process's user (uid 0) nor to root: a key file "
               "must be its reader's own (copy it into a file of that user's, or chown it to uid 0).";
    };
    const struct
    {
        std::string key_file;
        std::string user_file;
        std::string message;
    } cases[] = {
        {key_file_, user_file, refusal("user security file", user_file)},
        {key_file, alice_file_, refusal("cluster public key file", key_file)},
    };
    open_handle handle;
    for (const auto & item : cases) {
        EXPECT_EQ(yvo_option_load_security_files(handle, item.key_file.c_str(), item.user_file.c_str()),
                  yvo_e_invalid_argument);
        EXPECT_EQ(last_error(handle), std::make_pair(yvo_e_invalid_argument, item.message));
    }
    EXPECT_NE(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_EQ(nodes_.completed_handshakes(0), 0u);
}

// CREATE USER writes the secret key as its Base64 alone, the loader reads
// the key pair's "S" form: the written file, private to its owner, loads
// and logs the new user in.
TEST_F(secured_files, the_file_create_user_writes_logs_in)
{
    open_handle admin;
    ASSERT_EQ(yvo_option_load_security_files(admin, key_file_.c_str(), alice_file_.c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_connect(admin, nodes_.uri().c_str()), yvo_e_ok);
    const std::string bob_file = (folder_ / "bob.json").string();
    ASSERT_EQ(run_query(admin, "CREATE USER 'bob' USER_SECURITY_FILE '" + bob_file + "'").code, yvo_e_ok);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(bob_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777u, 0600u);

    // The nodes' handshake knows bob from what CREATE USER sent, as a
    // cluster does: nothing is added by hand.
    EXPECT_FALSE(stored_public_key("bob").empty());
    open_handle bob;
    ASSERT_EQ(yvo_option_load_security_files(bob, key_file_.c_str(), bob_file.c_str()), yvo_e_ok)
        << last_error(bob).second;
    const std::size_t handshakes = nodes_.completed_handshakes(0);
    ASSERT_EQ(yvo_connect(bob, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_GT(nodes_.completed_handshakes(0), handshakes);

    // Disabled, and then dropped, bob logs in no more.
    const auto logs_in = [&] {
        open_handle again;
        EXPECT_EQ(yvo_option_load_security_files(again, key_file_.c_str(), bob_file.c_str()), yvo_e_ok);
        return yvo_connect(again, nodes_.uri().c_str()) == yvo_e_ok;
    };
    ASSERT_EQ(run_query(admin, "ALTER USER 'bob' DISABLED = TRUE").code, yvo_e_ok);
    EXPECT_FALSE(logs_in());
    ASSERT_EQ(run_query(admin, "ALTER USER 'bob' DISABLED = FALSE").code, yvo_e_ok);
    EXPECT_TRUE(logs_in());
    ASSERT_EQ(run_query(admin, "DROP USER 'bob'").code, yvo_e_ok);
    EXPECT_FALSE(logs_in());
}

} // namespace YVO_FILE_ID
