#include "auth/user_records_json.hpp"
#include "auth/users.hpp"
#include "util/json/text.hpp"

#include "client/support/log_capture.hpp"
#include "user_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace YVO_FILE_ID {

namespace fs = std::filesystem;
using namespace yvo::auth::test_support;
using yvo::auth::json_user_list;
using yvo::auth::json_user_public_info;
using yvo::auth::no_uid;
using yvo::auth::privilege;
using yvo::auth::uid_t;
using yvo::auth::user_privileges_cmd;
using yvo::auth::users;
using uids = std::vector<uid_t>;

const auto invalid_argument = make_error_code(boost::system::errc::invalid_argument);

uids uids_of(const json_user_list & list)
{
    uids found;
    for (const auto & user : list.users)
        found.push_back(user.uid);
    std::ranges::sort(found);
    return found;
}

// A registry loaded from a user configuration file, with a backup folder.
class user_commands : public yvo::testing::scratch_folder
{
  protected:
    void SetUp() override
    {
        scratch_folder::SetUp();
        path_ = folder_ / "users.json";
        backups_ = folder_ / "backups";
    }

    // Writes the file (the built-in user first) and reloads the registry from it.
    void start_with(const std::vector<uid_t> & present)
    {
        std::vector<std::string> records{builtin_user_json()};
        for (const uid_t uid : present)
            records.push_back(user_json(uid, "user" + std::to_string(uid)));
        write("users.json", fmt::format(R"({{"users": [{}]}})", fmt::join(records, ", ")));
        ASSERT_FALSE(registry_.reload(path_));
        original_ = file_content(path_);
    }

    json_user_list file_list() const
    {
        boost::json::value document;
        EXPECT_FALSE(yvo::json::parse(file_content(path_), document).first);
        json_user_list list;
        EXPECT_FALSE(yvo::auth::read_user_list(document, list));
        return list;
    }

    std::vector<fs::path> backups() const
    {
        std::vector<fs::path> found;
        if (!fs::exists(backups_)) return found;
        for (const auto & entry : fs::directory_iterator{backups_})
            found.push_back(entry.path());
        return found;
    }

    // Nothing written, no backup made, the registry as it was.
    void expect_unchanged(const uids & listed)
    {
        EXPECT_EQ(file_content(path_), original_);
        EXPECT_TRUE(backups().empty());
        EXPECT_EQ(uids_of(registry_.get_user_list()), listed);
    }

    boost::system::error_code add(uid_t uid, const std::string & name)
    {
        return registry_.add_user_cmd(path_, backups_, user_record(uid, name));
    }

    boost::system::error_code drop(const users::names & names)
    {
        return registry_.drop_user_cmd(path_, backups_, names);
    }

    boost::system::error_code alter(const users::names & names, user_privileges_cmd command,
                                    privilege privileges, std::optional<bool> disabled = {},
                                    std::optional<bool> superuser = {})
    {
        return registry_.alter_user_cmd(path_, backups_, names, command, privileges, disabled, superuser);
    }

    users registry_;
    fs::path path_;
    fs::path backups_;
    std::string original_;
};

TEST_F(user_commands, an_automatic_uid_is_the_smallest_free_one_from_100)
{
    const struct
    {
        uids present;
        uid_t expected;
    } cases[] = {
        {{100, 101, 103}, 102},
        {{1, 20000}, 100},
        {{101, 102}, 100},
        {{100, 100 + 1, 10001}, 102},
    };
    for (const auto & c : cases) {
        start_with(c.present);
        ASSERT_FALSE(add(no_uid, "new"));
        uids expected = c.present;
        expected.push_back(c.expected);
        std::ranges::sort(expected);
        EXPECT_EQ(uids_of(file_list()), expected);
        EXPECT_EQ(registry_.find_user(c.expected).username, "new");
        fs::remove_all(backups_);
    }
}

TEST_F(user_commands, no_free_uid_is_refused)
{
    uids present;
    for (uid_t uid = 100; uid <= 10000; ++uid)
        present.push_back(uid);
    start_with(present);
    yvo::client::test_support::log_capture capture;
    EXPECT_EQ(add(no_uid, "new"), invalid_argument);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"no available uid for user new"});
    EXPECT_EQ(file_content(path_), original_);
    EXPECT_TRUE(backups().empty());
}

TEST_F(user_commands, a_listed_name_or_uid_is_refused)
{
    start_with({100, 101});
    yvo::client::test_support::log_capture capture;
    EXPECT_EQ(add(200, "user100"), invalid_argument);
    EXPECT_EQ(add(101, "fresh"), invalid_argument);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"user user100 already exists", "user fresh already exists"}));
    expect_unchanged({100, 101});
}

TEST_F(user_commands, an_added_user_is_saved_with_a_backup_and_loaded)
{
    start_with({100});
    auto user = user_record(150, "alice", privilege::SELECT | privilege::INSERT);
    user.superuser = true;
    ASSERT_FALSE(registry_.add_user_cmd(path_, backups_, user));
    const auto list = file_list();
    ASSERT_EQ(list.users.size(), 2u);
    EXPECT_EQ(list.users.back(), user);
    EXPECT_EQ(mode_of(path_), 0600u);
    const auto made = backups();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(file_content(made.front()), original_);
    EXPECT_TRUE(registry_.find_user(150).superuser);
    EXPECT_EQ(registry_.find_user(0).username, "kestrune.sys");
}

// The registry refuses this record: it must not reach the live file.
TEST_F(user_commands, an_added_user_that_would_not_load_writes_nothing)
{
    start_with({100});
    EXPECT_EQ(add(0, "alice"), invalid_argument);
    EXPECT_EQ(add(101, std::string(121, 'n')), invalid_argument);
    EXPECT_TRUE(registry_.add_user_cmd(path_, backups_, {101, "bob", false, false, {}, "Pbad"}).failed());
    expect_unchanged({100});
}

TEST_F(user_commands, dropping_the_last_user_is_refused)
{
    start_with({100, 101});
    yvo::client::test_support::log_capture capture;
    EXPECT_EQ(drop({"user100", "user101"}), invalid_argument);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"user user101 is last and can't be deleted"});
    expect_unchanged({100, 101});
}

TEST_F(user_commands, dropping_an_unlisted_name_writes_nothing)
{
    start_with({100, 101, 102});
    yvo::client::test_support::log_capture capture;
    EXPECT_EQ(drop({"user100", "zed"}), invalid_argument);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"user zed not exists"});
    expect_unchanged({100, 101, 102});
}

TEST_F(user_commands, dropped_users_leave_file_and_registry)
{
    start_with({100, 101, 102});
    ASSERT_FALSE(drop({"user100", "user102"}));
    EXPECT_EQ(uids_of(file_list()), uids{101});
    EXPECT_EQ(uids_of(registry_.get_user_list()), uids{101});
    EXPECT_EQ(registry_.find_user(100), yvo::auth::user_public_info{});
    EXPECT_EQ(registry_.find_user(0).username, "kestrune.sys");
    EXPECT_EQ(backups().size(), 1u);
}

TEST_F(user_commands, altered_privileges_follow_the_command)
{
    const struct
    {
        privilege held;
        user_privileges_cmd command;
        privilege given;
        privilege result;
    } cases[] = {
        {privilege::SELECT, user_privileges_cmd::ADD, privilege::INSERT,
         privilege::SELECT | privilege::INSERT},
        {privilege::SELECT | privilege::INSERT, user_privileges_cmd::DROP, privilege::SELECT,
         privilege::INSERT},
        {privilege::SELECT, user_privileges_cmd::SET, privilege::DENIED, privilege::DENIED},
        {privilege::SELECT, user_privileges_cmd::SET, privilege{}, privilege::SELECT},
        {privilege::SELECT, user_privileges_cmd{7}, privilege::INSERT, privilege::SELECT},
        {privilege::SELECT, user_privileges_cmd::SET, privilege{0x2 | 0x100000}, privilege::SELECT},
    };
    for (const auto & c : cases) {
        start_with({100, 101});
        ASSERT_FALSE(alter({"user100"}, user_privileges_cmd::SET, c.held));
        ASSERT_FALSE(alter({"user100"}, c.command, c.given));
        EXPECT_EQ(registry_.find_user(100).default_privileges, c.result);
        EXPECT_EQ(registry_.find_user(101).default_privileges, privilege{});
        fs::remove_all(backups_);
    }
}

TEST_F(user_commands, denied_with_other_flags_is_refused)
{
    start_with({100, 101});
    ASSERT_FALSE(alter({"user100"}, user_privileges_cmd::SET, privilege::SELECT));
    fs::remove_all(backups_);
    original_ = file_content(path_);
    EXPECT_EQ(alter({"user100"}, user_privileges_cmd::ADD, privilege::DENIED), invalid_argument);
    EXPECT_EQ(alter({"user100"}, user_privileges_cmd::SET, privilege::DENIED | privilege::DROP),
              invalid_argument);
    expect_unchanged({100, 101});
    EXPECT_EQ(registry_.find_user(100).default_privileges, privilege::SELECT);
}

TEST_F(user_commands, altered_flags_are_set_only_when_given)
{
    start_with({100, 101});
    ASSERT_FALSE(alter({"user100", "user101"}, user_privileges_cmd::ADD, privilege{}, true, {}));
    EXPECT_TRUE(registry_.find_user(100).disabled);
    EXPECT_FALSE(registry_.find_user(100).superuser);
    ASSERT_FALSE(alter({"user101"}, user_privileges_cmd::ADD, privilege{}, {}, true));
    EXPECT_TRUE(registry_.find_user(101).disabled);
    EXPECT_TRUE(registry_.find_user(101).superuser);
    for (const auto & user : file_list().users)
        EXPECT_TRUE(user.disabled);
}

TEST_F(user_commands, altering_an_unlisted_name_writes_nothing)
{
    start_with({100});
    yvo::client::test_support::log_capture capture;
    EXPECT_EQ(alter({"user100", "zed"}, user_privileges_cmd::SET, privilege::ALL, true), invalid_argument);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"user zed not exists"});
    expect_unchanged({100});
    EXPECT_FALSE(registry_.find_user(100).disabled);
}

// A set the file cannot hold as a signed number would make the file
// unreadable: it is refused before anything is written.
TEST_F(user_commands, privileges_the_file_cannot_hold_are_refused)
{
    start_with({100});
    EXPECT_TRUE(alter({"user100"}, user_privileges_cmd::ADD, privilege{1ull << 63}).failed());
    expect_unchanged({100});
}

TEST_F(user_commands, no_names_rewrites_the_unchanged_list)
{
    start_with({100, 101});
    ASSERT_FALSE(drop({}));
    ASSERT_FALSE(alter({}, user_privileges_cmd::SET, privilege::ALL));
    EXPECT_EQ(uids_of(file_list()), (uids{100, 101}));
    EXPECT_EQ(backups().size(), 2u);
}

TEST_F(user_commands, written_files_never_hold_the_builtin_user)
{
    start_with({100});
    ASSERT_FALSE(add(no_uid, "alice"));
    EXPECT_EQ(file_content(path_).find("kestrune.sys"), std::string::npos);
    EXPECT_EQ(registry_.find_user(0).username, "kestrune.sys");
    const auto text = file_content(path_);
    EXPECT_TRUE(text.starts_with("{\n    \"users\": [\n        {\n            \"uid\": "));
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST_F(user_commands, an_empty_registry_is_refused)
{
    users empty;
    write("users.json", "{}");
    EXPECT_EQ(empty.add_user_cmd(path_, backups_, user_record(no_uid, "alice")), invalid_argument);
    EXPECT_EQ(empty.drop_user_cmd(path_, backups_, {}), invalid_argument);
    EXPECT_EQ(empty.alter_user_cmd(path_, backups_, {}, user_privileges_cmd::ADD, privilege{}, {}, {}),
              invalid_argument);
    EXPECT_EQ(file_content(path_), "{}");
    EXPECT_FALSE(fs::exists(backups_));
}

TEST_F(user_commands, backups_are_named_by_the_file_and_nanoseconds)
{
    start_with({100});
    backups_ = folder_ / "deep" / "er";
    ASSERT_FALSE(drop({}));
    ASSERT_FALSE(drop({}));
    const auto made = backups();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);
    for (const auto & backup : made) {
        const std::string name = backup.filename();
        ASSERT_TRUE(name.starts_with("users.json-") && name.ends_with(".bak")) << name;
        const auto digits = name.substr(11, name.size() - 15);
        EXPECT_GE(digits.size(), 19u) << name;
        EXPECT_TRUE(std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) << name;
    }
}

TEST_F(user_commands, an_empty_backup_folder_means_the_working_folder)
{
    start_with({100});
    const auto working = fs::current_path();
    fs::current_path(folder_);
    const auto error = registry_.drop_user_cmd(path_, {}, {});
    fs::current_path(working);
    ASSERT_FALSE(error);
    std::size_t found = 0;
    for (const auto & entry : fs::directory_iterator{folder_}) {
        found += entry.path().filename().string().starts_with("users.json-") ? 1 : 0;
    }
    EXPECT_EQ(found, 1u);
}

TEST_F(user_commands, a_backup_path_that_is_a_file_is_refused)
{
    start_with({100, 101});
    backups_ = write("backups", "a file");
    yvo::client::test_support::log_capture capture;
    EXPECT_EQ(drop({"user100"}), invalid_argument);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"backup path not a directory" + backups_.string()});
    EXPECT_EQ(file_content(path_), original_);
    EXPECT_EQ(uids_of(registry_.get_user_list()), (uids{100, 101}));
}

// The backup holds the same users as the live file: it is private to its
// owner whatever the live file's mode, and a link planted in place of the
// live file is not followed (its target is never copied; nothing changes).
TEST_F(user_commands, backups_are_private_and_never_of_a_link)
{
    start_with({100, 101});
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    ASSERT_FALSE(drop({"user100"}));
    const auto made = backups();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(mode_of(made.front()), 0600u);
    EXPECT_EQ(file_content(made.front()), original_);
    fs::remove(made.front());

    const std::string secret = write("elsewhere", "not a user file");
    fs::remove(path_);
    fs::create_symlink(secret, path_);
    EXPECT_THROW(drop({}), fs::filesystem_error);
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(file_content(secret), "not a user file");
    EXPECT_EQ(uids_of(registry_.get_user_list()), (uids{101}));
}

TEST_F(user_commands, a_missing_file_raises_a_filesystem_error)
{
    start_with({100, 101});
    fs::remove(path_);
    EXPECT_THROW(drop({"user100"}), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(uids_of(registry_.get_user_list()), (uids{100, 101}));
}

TEST_F(user_commands, a_failed_write_keeps_the_previous_file)
{
    start_with({100, 101});
    const auto error = [&] {
        // Room for the backup copy, not for the longer new file.
        const file_size_limit limit{original_.size()};
        return add(no_uid, "alice");
    }();
    EXPECT_EQ(error, boost::system::error_code(EFBIG, boost::system::generic_category()));
    EXPECT_EQ(file_content(path_), original_);
    EXPECT_EQ(uids_of(registry_.get_user_list()), (uids{100, 101}));
}

TEST_F(user_commands, save_writes_a_list_that_loads)
{
    start_with({100});
    const json_user_list list{{user_record(300, "carol")}};
    ASSERT_FALSE(registry_.save_user_list(path_, backups_, list));
    EXPECT_EQ(file_list().users, list.users);
    EXPECT_EQ(uids_of(registry_.get_user_list()), uids{100});
    EXPECT_EQ(registry_.save_user_list(path_, backups_, json_user_list{}), invalid_argument);
    EXPECT_EQ(file_list().users, list.users);
}

// Commands run one at a time: each sees the list the one before it wrote, so
// no change is lost.
TEST_F(user_commands, concurrent_commands_lose_no_change)
{
    start_with({100});
    constexpr int threads_count = 6;
    constexpr int adds_per_thread = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < adds_per_thread; ++i) {
                if (add(no_uid, fmt::format("t{}_{}", t, i))) ++failures;
            }
        });
    }
    for (auto & thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(file_list().users.size(), 1u + threads_count * adds_per_thread);
    EXPECT_EQ(registry_.get_user_list().users.size(), 1u + threads_count * adds_per_thread);
}

} // namespace YVO_FILE_ID
