// The user statements through yvo_query against the test cluster: what
// each node receives, the credential file CREATE USER writes, and what a
// refusal leaves behind.

#include "auth/credentials.hpp"
#include "crypto/key_pair.hpp"
#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "log/logger.hpp"
#include "node/test_node.hpp"
#include "records/entries/id.hpp"

#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "secured_node.hpp"
#include "support/swapped_file.hpp"
#include "support/temporary_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace fs = std::filesystem;

constexpr std::uint16_t user_config_number = 29;
constexpr std::uint16_t user_management_number = 47;

// A private folder removed after the test.
struct scratch_folder
{
    fs::path path;
    scratch_folder() { path = yvo::test::make_temporary_folder("yvo-users"); }
    ~scratch_folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string file_text(const fs::path & path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

void write_file(const fs::path & path, const std::string & bytes)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned mode_of(const fs::path & path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777u;
}

std::map<std::string, yvo::test_node::admin_store::user> users_of(connected_cluster & c, std::size_t node)
{
    std::map<std::string, yvo::test_node::admin_store::user> users;
    c.nodes.change_stores([&](yvo::test_node::stores & data) {
        data.admin.at(node).with_contents(
            [&](yvo::test_node::admin_store::contents & store) { users = store.users; });
    });
    return users;
}

// "{", the two members in this order, "}".
const std::regex credential_form{
    "\\{\\n    \"username\": \"abc\",\\n    \"secret_key\": \"[A-Za-z0-9+/]{43}=\"\\n\\}"};

TEST(user_statements, create_user_writes_a_private_credential_file)
{
    connected_cluster c{3};
    scratch_folder folder;
    const fs::path file = folder.path / "abc.json";
    const std::string create =
        "CREATE USER 'abc' UID 12 USER_SECURITY_FILE '" + file.string() + "' PRIVILEGES SELECT, INSERT";
    ASSERT_EQ(run_query(c.handle, create).code, yvo_e_ok);
    const std::string written = file_text(file);
    EXPECT_TRUE(std::regex_match(written, credential_form)) << written;
    EXPECT_EQ(mode_of(file), 0600u);
    for (std::size_t node = 0; node < 3; ++node) {
        const auto users = users_of(c, node);
        ASSERT_TRUE(users.contains("abc")) << node;
        EXPECT_EQ(users.at("abc").uid, 12u);
        EXPECT_EQ(users.at("abc").privileges, 0x6u);
    }

    // The cluster refuses a second user of that name: the file stays as it was.
    ::chmod(file.c_str(), 0640);
    const query_table again = run_query(c.handle, create);
    EXPECT_EQ(again.code, yvo_e_alias_already_exists);
    EXPECT_EQ(file_text(file), written);
    EXPECT_EQ(mode_of(file), 0640u);

    // A new user over an existing file replaces it, private again.
    ASSERT_EQ(run_query(c.handle, "CREATE USER 'other' USER_SECURITY_FILE '" + file.string() + "'").code,
              yvo_e_ok);
    EXPECT_NE(file_text(file), written);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(users_of(c, 0).at("other").uid, 100u) << "no UID: the smallest free one from 100";
}

TEST(user_statements, create_user_refuses_a_target_that_is_not_a_regular_file)
{
    connected_cluster c{1};
    scratch_folder folder;
    const fs::path fifo = folder.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = folder.path / "link";
    write_file(folder.path / "real", "kept");
    fs::create_symlink(folder.path / "real", link);
    for (const fs::path & target : {fifo, link, folder.path}) {
        EXPECT_EQ(run_query(c.handle, "CREATE USER 'abc' USER_SECURITY_FILE '" + target.string() + "'").code,
                  yvo_e_invalid_argument)
            << target;
    }
    EXPECT_TRUE(c.sent(user_management_number).empty()) << "refused before anything is sent";
    EXPECT_TRUE(users_of(c, 0).empty());
    EXPECT_EQ(file_text(folder.path / "real"), "kept");
}

// The files a folder holds, by name: a refused CREATE USER leaves no
// temporary and no second name behind.
std::vector<std::string> names_in(const fs::path & folder)
{
    std::vector<std::string> names;
    for (const auto & entry : fs::directory_iterator{folder})
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

bool no_node_knows(connected_cluster & c, const std::string & name)
{
    for (std::size_t node = 0; node < c.nodes.size(); ++node)
        if (users_of(c, node).contains(name)) return false;
    return true;
}

// The key file is written before the user is registered: a file that
// cannot be written registers nothing, answers a local file failure that
// names the path, and leaves the name free for the retry a client that
// believes the answer makes.
TEST(create_user_key_file, a_file_that_cannot_be_written_registers_no_user)
{
    connected_cluster c{3};
    scratch_folder folder;
    const struct
    {
        fs::path target;
        std::string reason;
    } cases[] = {
        {folder.path / "missing" / "abc.json", "No such file or directory"},
        {folder.path / "missing" / "deeper" / "abc.json", "No such file or directory"},
    };
    for (const auto & one : cases) {
        const query_table refused =
            run_query(c.handle, "CREATE USER 'abc' USER_SECURITY_FILE '" + one.target.string() + "'");
        EXPECT_EQ(refused.code, yvo_e_system_local) << one.target;
        const auto [code, message] = last_error(c.handle);
        EXPECT_EQ(code, yvo_e_system_local);
        EXPECT_NE(message.find("Cannot open the user security file '" + one.target.string() +
                               "': " + one.reason + "; no user was created."),
                  std::string::npos)
            << message;
        EXPECT_TRUE(c.sent(user_management_number).empty()) << "nothing reached a node";
        EXPECT_TRUE(no_node_knows(c, "abc"));
        EXPECT_FALSE(fs::exists(one.target.parent_path()));
    }
    EXPECT_TRUE(names_in(folder.path).empty());

    const fs::path file = folder.path / "abc.json";
    ASSERT_EQ(run_query(c.handle, "CREATE USER 'abc' USER_SECURITY_FILE '" + file.string() + "'").code,
              yvo_e_ok);
    EXPECT_TRUE(std::regex_match(file_text(file), credential_form));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_FALSE(no_node_knows(c, "abc"));
}

// A write cut short by the file-size limit (SIGXFSZ ignored, so the write
// fails with EFBIG): the child that runs it sets the limit for itself only.
// Exits 0 when the statement failed as it must and left no user and no
// file, else 1 with what went wrong on standard error.
[[noreturn]] void create_user_under_a_file_size_limit()
{
    int failures = 0;
    const auto check = [&failures](bool held, const std::string & what) {
        if (held) return;
        ++failures;
        std::fprintf(stderr, "%s\n", what.c_str());
    };
    {
        connected_cluster c{3};
        scratch_folder folder;
        const fs::path file = folder.path / "abc.json";
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, RLIM_INFINITY};
        check(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
        const query_table cut =
            run_query(c.handle, "CREATE USER 'abc' USER_SECURITY_FILE '" + file.string() + "'");
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        (void)::setrlimit(RLIMIT_FSIZE, &unlimited);
        const auto [code, message] = last_error(c.handle);
        check(cut.code == yvo_e_system_local, fmt::format("code {:#x}", cut.code));
        check(message.find("Cannot write the user security file '" + file.string() +
                           "': File too large; no user "
                           "was created.") != std::string::npos,
              message);
        check(c.sent(user_management_number).empty(), "a node was asked");
        check(no_node_knows(c, "abc"), "the user was registered");
        check(names_in(folder.path).empty(), "a file was left");
        check(run_query(c.handle, "CREATE USER 'abc' USER_SECURITY_FILE '" + file.string() + "'").code ==
                  yvo_e_ok,
              "the retry failed");
        check(!no_node_knows(c, "abc") && std::regex_match(file_text(file), credential_form),
              "the retry's state");
    }
    std::fflush(stderr);
    std::_Exit(failures == 0 ? 0 : 1);
}

TEST(create_user_key_file, a_write_cut_by_the_file_size_limit_registers_no_user)
{
    // The child starts afresh (a new process running this test alone), so
    // that the limit and the signal disposition stay its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(create_user_under_a_file_size_limit(), ::testing::ExitedWithCode(0), "");
}

// A refusal of the cluster undoes the file: a new path holds nothing
// afterwards, and a file that was there is back as it was, mode included.
TEST(create_user_key_file, a_refused_registration_leaves_no_new_file)
{
    connected_cluster c{3};
    scratch_folder folder;
    ASSERT_EQ(
        run_query(c.handle, "CREATE USER 'abc' USER_SECURITY_FILE '" + (folder.path / "first").string() + "'")
            .code,
        yvo_e_ok);
    write_file(folder.path / "kept", "old");
    ::chmod((folder.path / "kept").c_str(), 0640);
    for (const char * name : {"second", "kept"})
        EXPECT_EQ(run_query(c.handle,
                            "CREATE USER 'abc' USER_SECURITY_FILE '" + (folder.path / name).string() + "'")
                      .code,
                  yvo_e_alias_already_exists)
            << name;
    EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"first", "kept"}));
    EXPECT_EQ(file_text(folder.path / "kept"), "old");
    EXPECT_EQ(mode_of(folder.path / "kept"), 0640u);
}

// In a folder another local user may change (anybody may write it, without
// the sticky bit), that user swaps the new key file for one of its own
// before CREATE USER names it: no user is registered, the statement says
// why, an old file at the path is as it was, and the other user's file is
// not named the key file. Before, the user was registered, its key moved
// where the other user put it, and the statement answered 0.
TEST(create_user_key_file, a_key_file_another_user_swaps_in_registers_no_user)
{
    connected_cluster c{3};
    scratch_folder folder;
    const fs::path shared = folder.path / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    for (const bool over_old : {false, true}) {
        SCOPED_TRACE(over_old ? "over an old file" : "no file");
        const fs::path file = shared / (over_old ? "svc1.json" : "svc2.json");
        if (over_old) {
            write_file(file, "old");
            ::chmod(file.c_str(), 0640);
        }
        fs::path planted;
        const query_table refused = [&] {
            const yvo::test::replacement_swapped_by_another_user swap;
            const query_table answered =
                run_query(c.handle, "CREATE USER 'svc1' USER_SECURITY_FILE '" + file.string() + "'");
            EXPECT_EQ(swap.failure(), "");
            planted = swap.swapped();
            return answered;
        }();
        ASSERT_FALSE(planted.empty()) << "no flush came before the rename";
        EXPECT_EQ(refused.code, yvo_e_system_local);
        EXPECT_NE(last_error(c.handle).second.find(
                      "Cannot write the user security file '" + file.string() +
                      "': another local user put a file of its own in the place of the one written before it "
                      "took its name, in a folder that user may change (one it owns, or one it may write "
                      "without the sticky bit); nothing was written there: write into a folder of this "
                      "user's own, or a sticky one; no user was created."),
                  std::string::npos)
            << last_error(c.handle).second;
        EXPECT_TRUE(no_node_knows(c, "svc1"));
        if (over_old) {
            EXPECT_EQ(file_text(file), "old");
            EXPECT_EQ(mode_of(file), 0640u);
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_EQ(yvo::test::planted_file_problems(planted), std::vector<std::string>{});
    }
}

// A node that logs users in. One node: a user sent to several nodes at
// once by two statements could be taken first from a different one on each.
struct secured_nodes
{
    yvo::test_node::cluster nodes{{.nodes = 1}};
    std::string cluster_key = nodes.enable_security();

    void log_in(yvo_handle_t handle, const std::string & name, const std::string & secret) const
    {
        ASSERT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key.c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_user_credentials(handle, name.c_str(), secret.c_str()), yvo_e_ok);
    }

    // Whether the user security file at `path` logs its user in.
    bool logs_in_with(const fs::path & path) const
    {
        const auto credentials = yvo::auth::load_user_credentials(path);
        if (credentials.error) return false;
        open_handle user;
        log_in(user, credentials.username, credentials.secret_key);
        return yvo_connect(user, nodes.uri().c_str()) == yvo_e_ok;
    }
};

// Two CREATE USER of one user and one file at once, as a provisioning
// script run twice: one registers the user, the other is refused, and
// whichever order their steps took, the file holds the registered user's
// key (the user logs in with it) and nothing else is left beside it, from
// no file and over an old one.
TEST(create_user_key_file, two_at_once_of_one_user_and_file_leave_the_registered_key)
{
    secured_nodes c;
    yvo::crypto::key_pair admin;
    admin.generate();
    c.nodes.add_user("admin", admin.ascii_public_key());
    open_handle first, second;
    for (yvo_handle_t handle : {yvo_handle_t{first}, yvo_handle_t{second}}) {
        c.log_in(handle, "admin", admin.ascii_private_key());
        ASSERT_EQ(yvo_connect(handle, c.nodes.uri().c_str()), yvo_e_ok);
    }
    scratch_folder folder;
    const fs::path file = folder.path / "bob.json";
    const std::string create = "CREATE USER 'bob' USER_SECURITY_FILE '" + file.string() + "'";
    for (int round = 0; round < 40; ++round) {
        const bool over_old = round % 2 == 1;
        SCOPED_TRACE(fmt::format("round {}, {}", round, over_old ? "over an old file" : "no file"));
        if (over_old) write_file(file, "old");
        yvo_error_t codes[2] = {};
        std::thread other{[&] { codes[1] = run_query(second, create).code; }};
        codes[0] = run_query(first, create).code;
        other.join();
        std::sort(std::begin(codes), std::end(codes));
        EXPECT_EQ(std::vector<yvo_error_t>(std::begin(codes), std::end(codes)),
                  (std::vector<yvo_error_t>{yvo_e_ok, yvo_e_alias_already_exists}));
        EXPECT_TRUE(c.logs_in_with(file)) << "the registered user's key is in the file";
        EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"bob.json"});
        ASSERT_EQ(run_query(first, "DROP USER 'bob'").code, yvo_e_ok);
        fs::remove(file);
    }
}

// A program stopped while CREATE USER waited left the replaced key file
// under a hidden second name, in its old mode, and maybe its unfinished
// temporary: the next CREATE USER of that path removes them.
TEST(create_user_key_file, the_next_create_user_of_a_path_removes_what_a_stopped_one_left)
{
    connected_cluster c{3};
    scratch_folder folder;
    const fs::path file = folder.path / "bob.json";
    write_file(file, "old");
    const fs::path left_second = folder.path / ".bob.json.00000000deadbeef.tmp";
    const fs::path left_temporary = folder.path / ".bob.json.0123456789abcdef.tmp";
    ASSERT_EQ(::link(file.c_str(), left_second.c_str()), 0);
    ::chmod(left_second.c_str(), 0644);
    write_file(left_temporary, "{");
    ASSERT_EQ(run_query(c.handle, "CREATE USER 'bob' USER_SECURITY_FILE '" + file.string() + "'").code,
              yvo_e_ok);
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"bob.json"});
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(user_statements, alter_and_drop_user_return_the_cluster_code)
{
    connected_cluster c{3};
    scratch_folder folder;
    for (const char * name : {"a", "b"})
        ASSERT_EQ(run_query(c.handle, std::string{"CREATE USER '"} + name + "' USER_SECURITY_FILE '" +
                                          (folder.path / name).string() + "'")
                      .code,
                  yvo_e_ok);
    EXPECT_EQ(
        run_query(c.handle, "ALTER USER 'a', 'b' SET PRIVILEGES = SELECT, DELETE SUPERUSER = TRUE").code,
        yvo_e_ok);
    for (std::size_t node = 0; node < 3; ++node) {
        const auto users = users_of(c, node);
        EXPECT_EQ(users.at("a").privileges, 0x12u);
        EXPECT_TRUE(users.at("b").superuser);
    }
    EXPECT_EQ(run_query(c.handle, "ALTER USER 'nope' SET PRIVILEGES = SELECT").code, yvo_e_alias_not_found);
    EXPECT_EQ(run_query(c.handle, "DROP USER 'a'").code, yvo_e_ok);
    EXPECT_EQ(run_query(c.handle, "DROP USER 'a'").code, yvo_e_alias_not_found);
    EXPECT_FALSE(users_of(c, 2).contains("a"));
    EXPECT_TRUE(users_of(c, 2).contains("b"));
}

// A node away, left out of the handle's map by a purge (which walks the
// ring afresh), and back in the ring: a user change answered done must
// reach it too.
TEST(user_statements, a_change_answered_done_reaches_a_node_back_in_the_ring)
{
    connected_cluster c{3};
    scratch_folder folder;
    c.nodes.set_away(1, true);
    // The first walk meets the node gone and empties the map; the next one
    // reconnects and walks the ring as it now stands.
    (void)yvo_purge_all(c.handle, 5000);
    ASSERT_EQ(yvo_purge_all(c.handle, 5000), yvo_e_ok);
    c.nodes.set_away(1, false);

    ASSERT_EQ(
        run_query(c.handle, "CREATE USER 'back' USER_SECURITY_FILE '" + (folder.path / "back").string() + "'")
            .code,
        yvo_e_ok);
    for (std::size_t node = 0; node < 3; ++node)
        ASSERT_TRUE(users_of(c, node).contains("back")) << node;
    ASSERT_EQ(run_query(c.handle, "ALTER USER 'back' SET PRIVILEGES = SELECT").code, yvo_e_ok);
    EXPECT_EQ(users_of(c, 1).at("back").privileges, 0x2u);
    const std::size_t reloads = c.sent(user_config_number).size();
    ASSERT_EQ(run_query(c.handle, "RELOAD USER CONFIG").code, yvo_e_ok);
    EXPECT_EQ(c.sent(user_config_number).size(), reloads + 3);
}

TEST(user_statements, reload_user_config_sends_the_file_bytes_to_every_node)
{
    connected_cluster c{3};
    scratch_folder folder;

    ASSERT_EQ(run_query(c.handle, "RELOAD USER CONFIG").code, yvo_e_ok);
    auto sent = c.sent(user_config_number);
    ASSERT_EQ(sent.size(), 3u);
    for (const auto & request : sent)
        EXPECT_EQ(request.payload, wire({0x1D, 0x00, 0x00, 0x01, 0x00}));

    // Every byte, zero bytes and the final line end included.
    const std::string bytes{"{\"users\":\0[]}\r\n", 15};
    write_file(folder.path / "users.cfg", bytes);
    ASSERT_EQ(
        run_query(c.handle, "RELOAD USER CONFIG FROM FILE '" + (folder.path / "users.cfg").string() + "'")
            .code,
        yvo_e_ok);
    sent = c.sent(user_config_number);
    ASSERT_EQ(sent.size(), 6u);
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(sent[i].payload, wire({0x1D, 0x00, 0x00, 0x02, 0x0F}) + bytes);

    // A missing or empty file, a FIFO, a folder or a file over 64 MiB: nothing is sent.
    write_file(folder.path / "empty", "");
    ASSERT_EQ(::mkfifo((folder.path / "pipe").c_str(), 0600), 0);
    {
        std::ofstream big{folder.path / "big", std::ios::binary};
        big.seekp((std::streamoff{64} << 20));
        big.put('x');
    }
    for (const char * name : {"missing", "empty", "pipe", "big", ""}) {
        const query_table refused =
            run_query(c.handle, "RELOAD USER CONFIG FROM FILE '" + (folder.path / name).string() + "'");
        EXPECT_EQ(refused.code, yvo_e_invalid_argument) << name;
    }
    EXPECT_EQ(c.sent(user_config_number).size(), 6u);
}

constexpr std::uint16_t users_info_number = 48;

// Each user with a uid of its own, from 5 up in the order given.
void create_users(connected_cluster & c, const scratch_folder & folder,
                  std::initializer_list<std::pair<const char *, const char *>> users)
{
    int uid = 5;
    for (const auto & [name, clauses] : users)
        ASSERT_EQ(run_query(c.handle, std::string{"CREATE USER '"} + name + "' UID " + std::to_string(uid++) +
                                          " USER_SECURITY_FILE '" + (folder.path / name).string() + "' " +
                                          clauses)
                      .code,
                  yvo_e_ok)
            << name;
}

// The nodes' id texts in ascending id order.
std::vector<std::string> node_texts(connected_cluster & c)
{
    std::vector<yvo::id> ids;
    for (std::size_t i = 0; i < c.nodes.size(); ++i)
        ids.push_back(c.nodes.node(i).reference);
    std::ranges::sort(ids);
    std::vector<std::string> texts;
    for (const yvo::id & id : ids)
        texts.push_back(yvo::to_string(id));
    return texts;
}

TEST(show_users, agreeing_nodes_give_one_table_of_the_lowest_node)
{
    connected_cluster c{3};
    scratch_folder folder;
    create_users(c, folder,
                 {{"zed", "PRIVILEGES ALL"}, {"amy", "PRIVILEGES SELECT, INSERT SUPERUSER"}, {"bo", ""}});
    const query_table shown = run_query(c.handle, "SHOW USERS");
    ASSERT_EQ(shown.code, yvo_e_ok) << shown.message;
    EXPECT_EQ(shown.names, (std::vector<std::string>{"$node", "user name", "uid", "privileges", "super user",
                                                     "disabled"}));
    const std::string lowest = node_texts(c).front();
    EXPECT_EQ(shown.rows,
              (std::vector<std::vector<std::string>>{{lowest, "amy", "6", "SELECT,INSERT", "true", "false"},
                                                     {lowest, "bo", "7", "NONE", "false", "false"},
                                                     {lowest, "zed", "5", "ALL", "false", "false"}}));
    // One request per node, the names sorted and unique.
    const auto sent = c.sent(users_info_number);
    ASSERT_EQ(sent.size(), 3u);
    for (const auto & request : sent)
        EXPECT_EQ(request.payload, wire({0x30, 0x00, 0x00, 0x00}));
    ASSERT_EQ(run_query(c.handle, "SHOW USER 'zed', 'amy', 'zed'").code, yvo_e_ok);
    EXPECT_EQ(c.sent(users_info_number).back().payload,
              wire({0x30, 0x00, 0x00, 0x02, 0x03, 'a', 'm', 'y', 0x03, 'z', 'e', 'd'}));
}

TEST(show_users, disagreeing_nodes_give_one_table_each)
{
    connected_cluster c{3};
    scratch_folder folder;
    create_users(c, folder, {{"amy", ""}});
    c.nodes.change_stores([](yvo::test_node::stores & data) {
        data.admin.at(1).with_contents(
            [](yvo::test_node::admin_store::contents & store) { store.users.at("amy").disabled = true; });
    });
    const query_table shown = run_query(c.handle, "SHOW USERS");
    ASSERT_EQ(shown.code, yvo_e_ok) << shown.message;
    ASSERT_EQ(shown.rows.size(), 3u);
    const std::vector<std::string> ids = node_texts(c);
    std::size_t disabled = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown.rows[i][0], ids[i]) << "tables in node id order";
        EXPECT_EQ(shown.rows[i][1], "amy");
        disabled += shown.rows[i][5] == "true" ? 1 : 0;
    }
    EXPECT_EQ(disabled, 1u);

    // A node whose list is empty adds no table.
    c.nodes.change_stores([](yvo::test_node::stores & data) {
        data.admin.at(1).with_contents(
            [](yvo::test_node::admin_store::contents & store) { store.users.clear(); });
    });
    EXPECT_EQ(run_query(c.handle, "SHOW USERS").rows.size(), 2u);
}

TEST(show_users, no_user_gives_no_row_and_a_damaged_list_fails)
{
    connected_cluster c{3};
    const query_table none = run_query(c.handle, "SHOW USERS");
    EXPECT_EQ(none.code, yvo_e_ok);
    EXPECT_TRUE(none.rows.empty());

    scratch_folder folder;
    create_users(c, folder, {{"amy", ""}});
    c.nodes.change_faults([](yvo::test_node::fault_switches & f) { f.nodes.at(2).content_limit = 3; });
    const query_table cut = run_query(c.handle, "SHOW USERS");
    EXPECT_EQ(cut.code, yvo::client::map_error(make_error_code(yvo::serialization::error::truncated_input),
                                               yvo_e_origin_system_local));
    EXPECT_TRUE(cut.rows.empty());
}

std::mutex logged_lock;
std::vector<std::string> logged;

void keep_record(yvo_log_level_t, const std::uint64_t *, std::uint64_t, std::uint64_t, const char * message,
                 size_t size)
{
    const std::lock_guard lock{logged_lock};
    logged.emplace_back(message, size);
}

// Every log record from its making on, at every level, until taken.
struct kept_log_records
{
    yvo_log_callback_id_t id = yvo_log_invalid_callback_id;

    kept_log_records()
    {
        yvo::log::init_logger(yvo::log::level::detailed, std::chrono::hours{1});
        EXPECT_EQ(yvo_log_add_callback(&keep_record, &id), yvo_e_ok);
    }

    // Ends the logging and appends the records to `shown`.
    void take(std::vector<std::string> & shown)
    {
        yvo::log::flush();
        EXPECT_EQ(yvo_log_remove_callback(id), yvo_e_ok);
        yvo::log::release_logger();
        const std::lock_guard lock{logged_lock};
        for (auto & record : logged)
            shown.push_back(std::move(record));
        logged.clear();
    }
};

// The texts a caller may see or log of one call: the last error, and the
// messages of the table it handed out.
std::vector<std::string> shown_by(yvo_handle_t handle, yvo_error_t code, yvo_query_result_t * result)
{
    std::vector<std::string> shown{last_error(handle).second};
    EXPECT_NE(code, yvo_e_ok);
    if (result != nullptr) shown.emplace_back(result->error_message.data, result->error_message.length);
    yvo_release(handle, result);
    return shown;
}

// A text that creates or alters a user, as any of its statements, never
// shows its quoted texts: not in the table's messages, the last error or
// the log, and the "$query" property every node receives has them starred.
TEST(user_statements, no_statement_of_a_text_that_creates_or_alters_a_user_is_shown_in_the_clear)
{
    kept_log_records records;
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_enable_user_properties(c.handle), yvo_e_ok);
    scratch_folder folder;
    const std::string key_file = (folder.path / "carol.json").string();
    const std::vector<std::string> secrets{"bob", "/keys/", "carol", folder.path.string()};

    const char * texts[] = {
        "SHOW TABLES; CREATE USER 'bob' USER_SECURITY_FILE '/keys/bob.json'",
        "SHOW TABLES;\nalter user 'bob' SUPERUSER = TRUE",
        "SELECT x FROM t; CREATE USERS 'bob' USER_SECURITY_FILE '/keys/bob.json'",
        "SHOW TABLES CREATE USER 'bob' USER_SECURITY_FILE '/keys/bob.json'",
        // A quote of either kind before the secrets.
        "SELECT \"it's\" FROM t; CREATE USER 'bob' USER_SECURITY_FILE '/keys/x.json' PRIVILEGES SELECT",
        "CREATE USER \"bob\" USER_SECURITY_FILE '/keys/x.json'",
        "CREATE USER 'bob' USER_SECURITY_FILE = \"/keys/x.json\"",
        "SELECT 'x; CREATE USER 'bob' USER_SECURITY_FILE '/keys/x.json'",
        // Quotes of one kind that do not pair up, a comment between the
        // words, a path without quotes.
        "CREATE USER 'bob' x' USER_SECURITY_FILE '/keys/x.json'",
        "CREATE USER \"bob\" USER_SECURITY_FILE \"/keys/x.json",
        "CREATE/**/USER 'bob' USER_SECURITY_FILE '/keys/x.json'",
        "CREATE USER 'bob' USER_SECURITY_FILE /keys/x.json",
        // A quote inside a comment pairs, for the grammar, with the next
        // one; a semicolon inside a path written without quotes.
        "/* don't run twice */ CREATE USER 'bob' USER_SECURITY_FILE '/keys/x.json' PRIVILEGES NOPE -- bob's "
        "key",
        "/* \" */ CREATE USER \"bob\" USER_SECURITY_FILE \"/keys/x.json\" BOGUS /* \" */",
        "CREATE USER 'bob' USER_SECURITY_FILE /keys/a;b/x.json BOGUS",
    };
    std::vector<std::string> shown;
    for (const char * text : texts) {
        for (auto * run : {&yvo_query, &yvo_query_validate}) {
            yvo_query_result_t * result = nullptr;
            const yvo_error_t code = run(c.handle, text, &result);
            for (auto & one : shown_by(c.handle, code, result))
                shown.push_back(std::move(one));
        }
        yvo_string_t * pieces = nullptr;
        std::size_t count = 0;
        EXPECT_NE(yvo_query_split(c.handle, text, &pieces, &count), yvo_e_ok) << text;
        shown.push_back(last_error(c.handle).second);
    }
    ASSERT_EQ(run_query(c.handle, "CREATE USER 'carol' USER_SECURITY_FILE '" + key_file + "'").code,
              yvo_e_ok);
    records.take(shown);
    for (const auto & text : shown)
        for (const auto & secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_NE(std::ranges::find(
                  shown, "at yvo_query: The provided query is invalid.\nAt line 2: expected end of input and "
                         "';'.\nalter user '***' SUPERUSER = TRUE\n^"),
              shown.end())
        << "the statement's shape stays";

    const auto requests = c.sent(user_management_number);
    ASSERT_FALSE(requests.empty());
    const std::string starred =
        "CREATE USER '*****' USER_SECURITY_FILE '" + std::string(key_file.size(), '*') + "'";
    for (const auto & request : requests)
        for (const auto & item : request.carried) {
            ASSERT_TRUE(item.properties.contains("$query"));
            EXPECT_EQ(item.properties.at("$query"), starred);
        }

    // Any other text goes as written.
    ASSERT_EQ(run_query(c.handle, "SHOW USERS").code, yvo_e_ok);
    const auto listed = c.sent(users_info_number);
    ASSERT_FALSE(listed.empty());
    ASSERT_FALSE(listed.back().carried.empty());
    EXPECT_EQ(listed.back().carried.front().properties.at("$query"), "SHOW USERS");
}

// Words of a user statement set apart by a Unicode space that is no ASCII
// blank (a no-break space, an ideographic space, ...), which the grammar
// refuses: the refusal, the last error and the log show neither the name
// nor the path, on a node that logs users in. Before, the text of "CREATE
// USER" with a no-break space for its first blank was shown whole.
TEST(user_statements, words_set_apart_by_a_unicode_space_show_no_secret)
{
    kept_log_records records;
    secured_node c;
    const std::string name = "nobreak_user";
    const std::string path = "/home/nobreak_user/key.json";
    std::vector<std::string> shown;
    for (const char * space : {"\u00A0", "\u3000", "\u2003", "\xC2\x85", "\u202F", "\u2028"}) {
        const std::string s = space;
        for (const std::string & text :
             {"CREATE" + s + "USER '" + name + "' USER_SECURITY_FILE '" + path + "'",
              "ALTER" + s + "USER '" + name + "' SUPERUSER = TRUE",
              "SHOW USERS;" + s + "CREATE" + s + "USER '" + name + "' USER_SECURITY_FILE" + s + path}) {
            for (auto * run : {&yvo_query, &yvo_query_validate}) {
                yvo_query_result_t * result = nullptr;
                const yvo_error_t code = run(c.admin, text.c_str(), &result);
                for (auto & one : shown_by(c.admin, code, result))
                    shown.push_back(std::move(one));
            }
        }
    }
    records.take(shown);
    for (const auto & text : shown) {
        EXPECT_EQ(text.find("nobreak_user"), std::string::npos) << text;
        EXPECT_EQ(text.find("/home/"), std::string::npos) << text;
    }
    const std::string starred = "CREATE\u00A0USER '" + std::string(name.size(), '*') +
                                "' USER_SECURITY_FILE '" + std::string(path.size(), '*') + "'";
    EXPECT_TRUE(std::ranges::any_of(shown, [&](const std::string & text) {
        return text.find(starred) != std::string::npos;
    })) << "the statement's shape stays";
}

} // namespace YVO_FILE_ID
