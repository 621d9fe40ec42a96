#include "auth/file_io.hpp"

#include "file_checks.hpp"
#include "util/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace YVO_FILE_ID {

namespace fs = std::filesystem;
using yvo::auth::test_support::file_content;
using yvo::auth::test_support::mode_of;

class whole_files : public yvo::testing::scratch_folder
{
};

TEST_F(whole_files, read_gives_the_whole_file)
{
    std::string text = "old";
    ASSERT_FALSE(yvo::io::read_file_into_string(write("a.txt", std::string("x\0y", 3)), text));
    EXPECT_EQ(text, std::string("x\0y", 3));
}

TEST_F(whole_files, read_failures_leave_the_text)
{
    std::string text = "old";
    EXPECT_EQ(yvo::io::read_file_into_string(folder_ / "absent", text),
              boost::system::error_code(ENOENT, boost::system::system_category()));
    EXPECT_EQ(yvo::io::read_file_into_string(write("empty", ""), text),
              make_error_code(boost::system::errc::invalid_argument));
    EXPECT_TRUE(yvo::io::read_file_into_string(folder_, text).failed());
    EXPECT_EQ(text, "old");
}

TEST_F(whole_files, write_creates_a_private_file)
{
    const auto path = folder_ / "new.json";
    ASSERT_FALSE(yvo::io::write_string_to_file(path, "{\"a\": 1}"));
    EXPECT_EQ(file_content(path), "{\"a\": 1}");
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(whole_files, writing_an_empty_text_leaves_an_empty_private_file)
{
    const auto path = folder_ / "empty.json";
    ASSERT_FALSE(yvo::io::write_string_to_file(path, ""));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(whole_files, an_existing_file_becomes_private_and_is_replaced)
{
    const fs::path path = write("shared.json", "a much longer old content");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_FALSE(yvo::io::write_string_to_file(path, "new"));
    EXPECT_EQ(file_content(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
}

// A link planted where the file should be must not redirect the write (nor
// the mode change) to its target.
TEST_F(whole_files, a_symbolic_link_is_not_followed)
{
    const fs::path target = write("target.txt", "untouched");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const auto link = folder_ / "users.json";
    fs::create_symlink(target, link);
    EXPECT_TRUE(yvo::io::write_string_to_file(link, "secret").failed());
    EXPECT_EQ(file_content(target), "untouched");
    EXPECT_EQ(mode_of(target), 0644u);
}

// The write never opens the file found at the path: a file another user
// made there (here: one this test cannot write to) is replaced whole, with
// a fresh private file, instead of being truncated in place.
TEST_F(whole_files, an_existing_file_is_replaced_not_truncated_in_place)
{
    const fs::path path = write("kept.json", "old content");
    const fs::path other_name = folder_ / "other.json";
    fs::create_hard_link(path, other_name);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_FALSE(yvo::io::write_string_to_file(path, "new"));
    EXPECT_EQ(file_content(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
    // The old file lives on under its other name, untouched.
    EXPECT_EQ(file_content(other_name), "old content");
}

} // namespace YVO_FILE_ID
