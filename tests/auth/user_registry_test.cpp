#include "auth/users.hpp"
#include "errors/crypto_error.hpp"
#include "util/json/error.hpp"

#include "client/support/log_capture.hpp"
#include "user_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace YVO_FILE_ID {

namespace fs = std::filesystem;
using namespace yvo::auth::test_support;
using yvo::auth::json_user_list;
using yvo::auth::privilege;
using yvo::auth::users;

class user_registry : public yvo::testing::scratch_folder
{
  protected:
    fs::path path_;

    void SetUp() override
    {
        scratch_folder::SetUp();
        path_ = folder_ / "users.json";
    }
};

TEST(user_registry_load, keeps_the_users_of_a_text)
{
    users registry;
    const auto key = new_public_key();
    ASSERT_FALSE(
        registry.load(config_text({user_json(100, "alice"), user_json(101, "bob", R"(, "superuser": true)"),
                                   fmt::format(R"({{"uid": 102, "username": "carol", "public_key": "{}",
                                                            "disabled": true, "default_privileges": 6}})",
                                               key)})));
    const auto list = registry.get_user_list();
    EXPECT_EQ(uids_of(list), (uids{100, 101, 102}));
    const auto carol = registry.find_user(102);
    EXPECT_EQ(carol.username, "carol");
    EXPECT_TRUE(carol.disabled);
    EXPECT_FALSE(carol.superuser);
    EXPECT_EQ(carol.default_privileges, privilege::SELECT | privilege::INSERT);
    EXPECT_TRUE(registry.find_user(101).superuser);
    for (const auto & user : list.users) {
        if (user.uid == 102) {
            EXPECT_EQ(user.public_key, key);
        }
    }
    EXPECT_EQ(registry.find_user(5), yvo::auth::user_public_info{});
}

TEST(user_registry_load, refuses_records_it_cannot_hold)
{
    const std::string name_120(120, 'n');
    const struct
    {
        std::string user;
        boost::system::error_code error;
    } cases[] = {
        {user_json(100, ""), invalid_argument},
        {user_json(100, std::string(121, 'n')), invalid_argument},
        {user_json(0xFFFFFFFF, "alice"), invalid_argument},
        {user_json("-1", "alice"), invalid_argument},
        {user_json(0, "alice"), invalid_argument},
        {user_json(0, "kestrune.sy"), invalid_argument},
        {R"({"username": "alice", "public_key": "P"})", invalid_argument},
        {R"({"uid": 100, "username": "alice", "public_key": "Pnot base64"})",
         make_error_code(yvo::crypto::error::invalid_key)},
        {R"({"uid": 100, "username": "alice"})", make_error_code(yvo::crypto::error::invalid_key)},
    };
    for (const auto & c : cases) {
        users registry;
        EXPECT_EQ(registry.load(config_text({c.user})), c.error) << c.user;
        EXPECT_TRUE(registry.get_user_list().users.empty()) << c.user;
    }
    users registry;
    EXPECT_FALSE(registry.load(config_text({user_json(100, name_120)})));
}

TEST(user_registry_load, refuses_documents_without_users)
{
    const struct
    {
        const char * text;
        boost::system::error_code error;
    } cases[] = {
        {"{}", invalid_argument},
        {R"({"users": []})", invalid_argument},
        {R"({"users": {}})", make_error_code(yvo::json::detail::conversion_error::expected_array)},
        {"[]", make_error_code(yvo::json::detail::conversion_error::expected_object)},
    };
    for (const auto & c : cases) {
        users registry;
        EXPECT_EQ(registry.load(c.text), c.error) << c.text;
    }
    users registry;
    EXPECT_TRUE(registry.load("{").failed());
}

TEST(user_registry_load, normalises_privilege_sets)
{
    const struct
    {
        std::uint64_t given;
        privilege kept;
    } cases[] = {
        {3, privilege::DENIED},
        {0x7FFE, privilege::ALL},
        {0x2 | 0x100000, privilege::SELECT},
        {0x100001, privilege::DENIED},
    };
    for (const auto & c : cases) {
        users registry;
        ASSERT_FALSE(registry.load(
            config_text({user_json(100, "alice", fmt::format(R"(, "default_privileges": {})", c.given))})));
        EXPECT_EQ(registry.find_user(100).default_privileges, c.kept) << c.given;
    }
}

TEST(user_registry_load, the_builtin_user_is_held_but_never_listed)
{
    users registry;
    ASSERT_FALSE(registry.load(config_text({builtin_user_json()})));
    EXPECT_EQ(registry.find_user(0).username, "kestrune.sys");
    EXPECT_TRUE(registry.get_user_list().users.empty());
    EXPECT_TRUE(registry.get_user_list(users::names{"kestrune.sys"}).users.empty());
}

TEST(user_registry_load, a_repeated_uid_stops_at_the_second_record)
{
    users registry;
    EXPECT_EQ(
        registry.load(config_text({user_json(100, "alice"), user_json(100, "bob"), user_json(101, "carol")})),
        invalid_argument);
    EXPECT_EQ(uids_of(registry.get_user_list()), uids{100});
    EXPECT_EQ(registry.find_user(100).username, "alice");
}

TEST(user_registry_load, the_first_entry_of_a_name_wins)
{
    users registry;
    ASSERT_FALSE(registry.load(config_text({user_json(100, "alice")})));
    registry.add_user(yvo::auth::user_public_info{100, "other", true, true, privilege::ALL, {}});
    registry.add_user(yvo::auth::user_public_info{105, "alice", true, true, privilege::ALL, {}});
    EXPECT_EQ(registry.find_user(100).username, "alice");
    EXPECT_EQ(registry.find_user(105).username, "alice");
}

TEST(user_registry_load, chosen_users_are_listed_without_keys)
{
    users registry;
    ASSERT_FALSE(registry.load(config_text(
        {builtin_user_json(), user_json(100, "alice"), user_json(101, "bob"), user_json(102, "carol")})));
    const auto chosen = registry.get_user_list(users::names{"alice", "carol", "nobody"});
    EXPECT_EQ(uids_of(chosen), (uids{100, 102}));
    for (const auto & user : chosen.users)
        EXPECT_TRUE(user.public_key.empty());
    EXPECT_EQ(uids_of(registry.get_user_list(users::names{})), (uids{100, 101, 102}));
}

TEST_F(user_registry, loads_a_file_and_returns_its_read_error)
{
    users registry;
    const fs::path file = write("users.json", config_text({user_json(100, "alice")}));
    EXPECT_FALSE(registry.load(file));
    EXPECT_EQ(registry.load(folder_ / "absent.json"),
              boost::system::error_code(ENOENT, boost::system::system_category()));
    EXPECT_EQ(registry.load(fs::path{write("empty.json", "")}), invalid_argument);
    EXPECT_EQ(uids_of(registry.get_user_list()), uids{100});
}

TEST_F(user_registry, reload_replaces_everything_but_the_builtin_user)
{
    users registry;
    ASSERT_FALSE(registry.load(config_text({builtin_user_json(), user_json(100, "alice")})));
    ASSERT_FALSE(registry.reload(write("users.json", config_text({user_json(200, "bob")}))));
    EXPECT_EQ(uids_of(registry.get_user_list()), uids{200});
    EXPECT_EQ(registry.find_user(0).username, "kestrune.sys");
    EXPECT_EQ(registry.find_user(100), yvo::auth::user_public_info{});
}

TEST_F(user_registry, a_failed_reload_leaves_the_content)
{
    users registry;
    ASSERT_FALSE(registry.load(config_text({user_json(100, "alice")})));
    EXPECT_EQ(
        registry.reload(write("users.json", config_text({user_json(200, "bob"), user_json(200, "carol")}))),
        invalid_argument);
    EXPECT_EQ(registry.reload(folder_ / "absent.json").value(), ENOENT);
    EXPECT_EQ(uids_of(registry.get_user_list()), uids{100});
}

TEST_F(user_registry, upload_writes_the_text_unchanged_and_makes_it_the_content)
{
    users registry;
    ASSERT_FALSE(registry.load(config_text({builtin_user_json(), user_json(100, "alice")})));
    const auto text = config_text({user_json(300, "dave")}) + "\n  ";
    ASSERT_FALSE(registry.upload(path_, text));
    EXPECT_EQ(file_content(path_), text);
    EXPECT_EQ(mode_of(path_), 0600u);
    EXPECT_EQ(uids_of(registry.get_user_list()), uids{300});
    EXPECT_EQ(registry.find_user(0).username, "kestrune.sys");
}

TEST_F(user_registry, upload_logs_texts_it_cannot_use)
{
    yvo::client::test_support::log_capture capture;
    users registry;
    EXPECT_TRUE(registry.upload(path_, "not json").failed());
    EXPECT_EQ(registry.upload(path_, R"({"users": []})"), invalid_argument);
    EXPECT_EQ(registry.upload(path_, "{}"), invalid_argument);
    EXPECT_EQ(registry.upload(path_, R"({"users": 1})"),
              make_error_code(yvo::json::detail::conversion_error::expected_array));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"cannot parse config file",
                                                            "cannot use user config file with no users",
                                                            "cannot use user config file with no users"}));
    EXPECT_FALSE(fs::exists(path_));
}

// A file that cannot be written changes nothing: the users stay those of
// before (a reload of the old file gives them again), and the target stays
// as it was.
TEST_F(user_registry, upload_whose_file_cannot_be_written_changes_nothing)
{
    const auto previous = config_text({user_json(100, "alice")});
    const auto kept = write("kept.json", previous);
    fs::create_directory(folder_ / "folder");
    fs::create_symlink(kept, folder_ / "link");
    const struct
    {
        fs::path target;
        int error;
    } cases[] = {
        {folder_ / "folder", EISDIR},
        {folder_ / "link", ELOOP},
        // Read-only for every user, the superuser too.
        {"/proc/yvo-users.json", 0},
        {folder_ / "absent" / "users.json", ENOENT},
    };
    for (const auto & c : cases) {
        users registry;
        ASSERT_FALSE(registry.upload(path_, previous));
        const auto error = registry.upload(c.target, config_text({user_json(300, "dave")}));
        EXPECT_TRUE(error.failed()) << c.target;
        if (c.error != 0) {
            EXPECT_EQ(error.value(), c.error) << c.target;
        }
        EXPECT_EQ(uids_of(registry.get_user_list()), uids{100}) << c.target;
    }
    EXPECT_TRUE(fs::is_directory(folder_ / "folder"));
    EXPECT_TRUE(fs::is_empty(folder_ / "folder"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "link"));
    EXPECT_EQ(file_content(kept), previous);
    EXPECT_FALSE(fs::exists("/proc/yvo-users.json"));
}

// A text whose records the registry refuses must not replace a file that
// loads: the live file and the content stay as they were.
TEST_F(user_registry, upload_of_refused_records_writes_nothing)
{
    users registry;
    const auto previous = config_text({user_json(100, "alice")});
    ASSERT_FALSE(registry.upload(path_, previous));
    EXPECT_EQ(registry.upload(path_, config_text({user_json(0, "alice")})), invalid_argument);
    EXPECT_EQ(registry.upload(path_, config_text({user_json(101, "bob"), user_json(101, "carol")})),
              invalid_argument);
    EXPECT_EQ(file_content(path_), previous);
    EXPECT_EQ(uids_of(registry.get_user_list()), uids{100});
}

// Readers see the old users or the new ones in full, never a mix.
TEST_F(user_registry, readers_see_whole_contents_during_reloads)
{
    users registry;
    const auto first = write("first.json", config_text({user_json(100, "a"), user_json(101, "b")}));
    const auto second = write("second.json", config_text({user_json(200, "c"), user_json(201, "d")}));
    ASSERT_FALSE(registry.reload(first));
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader{[&] {
        while (!done) {
            const auto seen = uids_of(registry.get_user_list());
            if (seen != uids{100, 101} && seen != uids{200, 201}) ++mixed;
        }
    }};
    for (int round = 0; round < 50; ++round) {
        ASSERT_FALSE(registry.reload(round % 2 == 0 ? second : first));
    }
    done = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
}

// Of threads adding the same uid at once, exactly one is told it succeeded.
TEST(user_registry_load, one_of_concurrent_adds_of_a_uid_wins)
{
    for (int round = 0; round < 20; ++round) {
        users registry;
        std::atomic<int> added{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] {
                if (!registry.add_user(user_record(100, "user" + std::to_string(i)))) ++added;
            });
        }
        for (auto & thread : threads)
            thread.join();
        EXPECT_EQ(added, 1);
    }
}

} // namespace YVO_FILE_ID
