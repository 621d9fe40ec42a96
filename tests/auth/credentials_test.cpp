#include "auth/builtin_user.hpp"
#include "auth/credentials.hpp"
#include "errors/crypto_error.hpp"
#include "util/json/error.hpp"

#include "client/support/log_capture.hpp"
#include "util/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::auth::load_user_credentials;

class user_security_file : public yvo::testing::scratch_folder
{
};

TEST_F(user_security_file, reads_name_and_secret_key)
{
    const auto credentials = load_user_credentials(
        write("user.json", R"({"username": "alice", "secret_key": "SAAAA", "other": 3})"));
    EXPECT_FALSE(credentials.error);
    EXPECT_EQ(credentials.username, "alice");
    EXPECT_EQ(credentials.secret_key, "SAAAA");
}

// A secret key file that group or others may read is read all the same,
// with a warning that names the file; a private one says nothing.
TEST_F(user_security_file, a_file_others_can_read_is_read_with_a_warning)
{
    const std::string path = write("user.json", R"({"username": "alice", "secret_key": "SAAAA"})");
    struct mode_case
    {
        std::filesystem::perms extra;
        bool warned;
    };
    for (const mode_case test :
         {mode_case{std::filesystem::perms::none, false}, mode_case{std::filesystem::perms::group_read, true},
          mode_case{std::filesystem::perms::others_read, true}}) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write | test.extra);
        yvo::client::test_support::log_capture capture;
        const auto credentials = load_user_credentials(path);
        EXPECT_FALSE(credentials.error);
        EXPECT_EQ(credentials.username, "alice");
        const auto messages = capture.messages();
        const std::vector<std::string> expected{"user security file " + path +
                                                " can be read by group or others"};
        EXPECT_EQ(messages, test.warned ? expected : std::vector<std::string>{});
    }
}

TEST_F(user_security_file, an_empty_path_gives_empty_texts_and_no_error)
{
    const auto credentials = load_user_credentials({});
    EXPECT_FALSE(credentials.error);
    EXPECT_TRUE(credentials.username.empty());
    EXPECT_TRUE(credentials.secret_key.empty());
}

TEST_F(user_security_file, an_empty_object_gives_empty_texts_and_no_error)
{
    const auto credentials = load_user_credentials(write("user.json", "{}"));
    EXPECT_FALSE(credentials.error);
    EXPECT_TRUE(credentials.username.empty());
    EXPECT_TRUE(credentials.secret_key.empty());
}

TEST_F(user_security_file, unreadable_files_are_input_output_errors)
{
    const auto io_error = make_error_code(boost::system::errc::io_error);
    EXPECT_EQ(load_user_credentials(folder_ / "absent.json").error, io_error);
    EXPECT_EQ(load_user_credentials(write("empty.json", "")).error, io_error);
}

TEST_F(user_security_file, texts_of_the_wrong_shape_are_invalid_keys)
{
    const auto invalid_key = make_error_code(yvo::crypto::error::invalid_key);
    for (const char * text : {"not json", "[1, 2]", R"({"username": 5})", R"({"secret_key": true})", "\"text\"",
                              R"({"username": "bob", "secret_key": "S...")"}) {
        const auto credentials = load_user_credentials(write("user.json", text));
        EXPECT_EQ(credentials.error, invalid_key) << text;
        EXPECT_TRUE(credentials.secret_key.empty()) << text;
    }
}

// The text read from memory gives what the same text read from a file gives.
TEST_F(user_security_file, a_text_in_memory_reads_as_the_file_would)
{
    for (const char * text : {R"({"username": "alice", "secret_key": "SAAAA"})", "{}", "not json", "[1, 2]",
                              R"({"username": 5})", R"({"secret_key": "S", "username": "b")"}) {
        const auto from_memory = yvo::auth::read_user_credentials(text);
        const auto from_file = load_user_credentials(write("user.json", text));
        EXPECT_EQ(from_memory.error, from_file.error) << text;
        EXPECT_EQ(from_memory.username, from_file.username) << text;
        EXPECT_EQ(from_memory.secret_key, from_file.secret_key) << text;
    }
}

TEST(builtin_user, twelve_byte_setting_with_its_default)
{
    EXPECT_EQ(yvo::auth::builtin_user_name(), "kestrune.sys");
    EXPECT_EQ(yvo::auth::acknowledgement_text(), yvo::auth::builtin_user_name());
    EXPECT_FALSE(yvo::auth::set_builtin_user_name("short"));
    EXPECT_FALSE(yvo::auth::set_builtin_user_name("thirteen.byte"));
    EXPECT_EQ(yvo::auth::builtin_user_name(), "kestrune.sys");
    EXPECT_TRUE(yvo::auth::set_builtin_user_name("other12bytes"));
    EXPECT_EQ(yvo::auth::acknowledgement_text(), "other12bytes");
    EXPECT_TRUE(yvo::auth::set_builtin_user_name(yvo::auth::default_builtin_user_name));
}

} // namespace YVO_FILE_ID
