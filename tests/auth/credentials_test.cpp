#include "auth/builtin_user.hpp"
#include "auth/credentials.hpp"
#include "errors/crypto_error.hpp"
#include "util/json/error.hpp"

#include "crypto/key_pair.hpp"
#include "support/special_files.hpp"
#include "util/scratch_folder.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::auth::load_user_credentials;

class user_security_file : public yvo::testing::scratch_folder
{
  protected:
    // A security file as it should be: readable and writable by its owner only.
    std::string write_secret(const std::filesystem::path & relative, std::string_view content) const
    {
        const std::string path = write(relative, content);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        return path;
    }
};

TEST_F(user_security_file, reads_name_and_secret_key)
{
    const auto credentials = load_user_credentials(
        write_secret("user.json", R"({"username": "alice", "secret_key": "SAAAA", "other": 3})"));
    EXPECT_FALSE(credentials.error);
    EXPECT_EQ(credentials.username, "alice");
    EXPECT_EQ(credentials.secret_key, "SAAAA");
}

// The file holds a secret: one whose permissions give group or others
// anything is refused, with its mode, as ssh refuses such a private key;
// the owner's own bits do not matter.
TEST_F(user_security_file, a_file_others_may_use_is_refused_with_its_mode)
{
    const std::string path = write_secret("user.json", R"({"username": "alice", "secret_key": "SAAAA"})");
    const struct
    {
        unsigned mode;
        bool refused;
    } cases[] = {{0600, false}, {0400, false}, {0700, false}, {0640, true}, {0604, true},
                 {0620, true},  {0602, true},  {0644, true},  {0610, true}};
    for (const auto & item : cases) {
        ASSERT_EQ(::chmod(path.c_str(), item.mode), 0);
        const auto credentials = load_user_credentials(path);
        if (!item.refused) {
            EXPECT_FALSE(credentials.error) << std::oct << item.mode;
            EXPECT_EQ(credentials.username, "alice");
            continue;
        }
        EXPECT_EQ(credentials.error, make_error_code(boost::system::errc::io_error)) << std::oct << item.mode;
        EXPECT_EQ(credentials.refusal.what, yvo::sys::file_refusal::kind::open_to_others);
        EXPECT_EQ(
            credentials.refusal.reason(),
            fmt::format("permissions {:04o} are too open: a file that holds a secret must be readable and "
                        "writable by its owner only (chmod 600)",
                        item.mode));
        EXPECT_TRUE(credentials.username.empty());
        EXPECT_TRUE(credentials.secret_key.empty());
    }
}

// What is not a regular file is refused at once (a FIFO nobody writes to
// would hold the call for ever), and so is a file over the cap, unread: a
// sparse file of 512 MiB would otherwise take 512 MiB of memory.
TEST_F(user_security_file, only_a_regular_file_within_the_cap_is_read)
{
    const yvo::test::special_files special;
    for (const std::string & path : special.all()) {
        yvo::auth::user_credentials credentials;
        EXPECT_TRUE(special.returns_without_a_writer([&] { credentials = load_user_credentials(path); }))
            << path;
        EXPECT_EQ(credentials.error, make_error_code(boost::system::errc::io_error)) << path;
        EXPECT_EQ(credentials.refusal.what, yvo::sys::file_refusal::kind::not_regular) << path;
    }

    const std::size_t cap = yvo::auth::max_user_security_file_size;
    const std::string prefix = R"({"username": "alice", "secret_key": "SAAAA", "padding": ")";
    const std::string fits =
        write_secret("fits.json", prefix + std::string(cap - prefix.size() - 2, 'x') + "\"}");
    ASSERT_EQ(std::filesystem::file_size(fits), cap);
    EXPECT_FALSE(load_user_credentials(fits).error);

    const std::string over =
        write_secret("over.json", prefix + std::string(cap - prefix.size() - 1, 'x') + "\"}");
    const auto refused = load_user_credentials(over);
    EXPECT_EQ(refused.error, make_error_code(boost::system::errc::io_error));
    EXPECT_EQ(refused.refusal.what, yvo::sys::file_refusal::kind::too_large);
    EXPECT_EQ(refused.refusal.reason(), "larger than 65536 bytes");

    const std::string sparse = write_secret("sparse.json", "{}");
    std::filesystem::resize_file(sparse, std::uintmax_t{512} << 20);
    const auto huge = load_user_credentials(sparse);
    EXPECT_EQ(huge.refusal.what, yvo::sys::file_refusal::kind::too_large);
    EXPECT_EQ(huge.refusal.size, std::uint64_t{512} << 20);
}

// CREATE USER writes the secret key as its Base64 alone; the key pair's text
// form leads with "S". Both load, as the key pair's form.
TEST_F(user_security_file, a_bare_base64_key_gets_its_letter)
{
    yvo::crypto::key_pair keys;
    keys.generate();
    const std::string lettered = keys.ascii_private_key();
    const std::string bare = lettered.substr(1);
    ASSERT_EQ(bare.size(), 44u);
    const struct
    {
        std::string key;
        std::string loaded;
    } cases[] = {
        {bare, lettered},
        {lettered, lettered},
        {bare.substr(0, 20) + " " + bare.substr(20), "S" + bare.substr(0, 20) + " " + bare.substr(20)},
        // Other lengths are left as they are, for the decoder to refuse.
        {bare.substr(1), bare.substr(1)},
        {"x" + lettered, "x" + lettered},
        {"", ""},
    };
    for (const auto & item : cases) {
        const std::string text = R"({"username": "alice", "secret_key": ")" + item.key + "\"}";
        const auto credentials = load_user_credentials(write_secret("user.json", text));
        EXPECT_FALSE(credentials.error) << item.key;
        EXPECT_EQ(credentials.secret_key, item.loaded);
        EXPECT_EQ(yvo::auth::read_user_credentials(text).secret_key, item.loaded);
    }
    yvo::crypto::key_pair loaded;
    ASSERT_FALSE(loaded.load_private_key(
        load_user_credentials(
            write_secret("bare.json", R"({"username": "alice", "secret_key": ")" + bare + "\"}"))
            .secret_key));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(loaded.public_key.data()), 32),
              std::string(reinterpret_cast<const char *>(keys.public_key.data()), 32));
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
    const auto credentials = load_user_credentials(write_secret("user.json", "{}"));
    EXPECT_FALSE(credentials.error);
    EXPECT_TRUE(credentials.username.empty());
    EXPECT_TRUE(credentials.secret_key.empty());
}

TEST_F(user_security_file, unreadable_files_are_input_output_errors)
{
    const auto io_error = make_error_code(boost::system::errc::io_error);
    EXPECT_EQ(load_user_credentials(folder_ / "absent.json").error, io_error);
    EXPECT_EQ(load_user_credentials(write_secret("empty.json", "")).error, io_error);
}

TEST_F(user_security_file, texts_of_the_wrong_shape_are_invalid_keys)
{
    const auto invalid_key = make_error_code(yvo::crypto::error::invalid_key);
    for (const char * text : {"not json", "[1, 2]", R"({"username": 5})", R"({"secret_key": true})",
                              "\"text\"", R"({"username": "bob", "secret_key": "S...")"}) {
        const auto credentials = load_user_credentials(write_secret("user.json", text));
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
        const auto from_file = load_user_credentials(write_secret("user.json", text));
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
