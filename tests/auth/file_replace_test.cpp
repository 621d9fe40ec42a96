#include "auth/file_replace.hpp"

#include "file_checks.hpp"
#include "util/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace YVO_FILE_ID {

namespace fs = std::filesystem;
using yvo::auth::test_support::file_content;
using yvo::auth::test_support::mode_of;

class file_replacement : public yvo::testing::scratch_folder
{
  protected:
    // Every file of the folder, to show that no temporary is left behind.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto & entry : fs::directory_iterator{folder_})
            found.push_back(entry.path().filename());
        std::ranges::sort(found);
        return found;
    }
};

TEST_F(file_replacement, creates_a_private_file)
{
    const auto path = folder_ / "users.json";
    ASSERT_FALSE(yvo::io::replace_file(path, "{}"));
    EXPECT_EQ(file_content(path), "{}");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"users.json"});
}

TEST_F(file_replacement, replaces_a_shared_file_with_a_private_one)
{
    const fs::path path = write("users.json", "a longer previous content");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const auto old_mask = ::umask(0077);
    ASSERT_FALSE(yvo::io::replace_file(path, "new"));
    ::umask(old_mask);
    EXPECT_EQ(file_content(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"users.json"});
}

TEST_F(file_replacement, an_empty_text_leaves_an_empty_private_file)
{
    const fs::path path = write("users.json", "old");
    ASSERT_FALSE(yvo::io::replace_file(path, ""));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(mode_of(path), 0600u);
}

// The link itself is replaced; its target is neither written nor changed.
TEST_F(file_replacement, a_symbolic_link_is_replaced_not_followed)
{
    const fs::path target = write("target.txt", "untouched");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const auto link = folder_ / "users.json";
    fs::create_symlink(target, link);
    ASSERT_FALSE(yvo::io::replace_file(link, "new"));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(file_content(link), "new");
    EXPECT_EQ(file_content(target), "untouched");
    EXPECT_EQ(mode_of(target), 0644u);
}

TEST_F(file_replacement, a_missing_folder_is_an_open_failure)
{
    const auto error = yvo::io::replace_file(folder_ / "absent" / "users.json", "x");
    EXPECT_EQ(error, boost::system::error_code(ENOENT, boost::system::system_category()));
}

// A write cut short (here by the file size limit) leaves the old file whole.
TEST_F(file_replacement, a_failed_write_keeps_the_old_file)
{
    const fs::path path = write("users.json", "previous");
    const auto error = [&] {
        const yvo::auth::test_support::file_size_limit limit{4};
        return yvo::io::replace_file(path, "a text longer than the limit");
    }();
    EXPECT_EQ(error, boost::system::error_code(EFBIG, boost::system::generic_category()));
    EXPECT_EQ(file_content(path), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"users.json"});
}

} // namespace YVO_FILE_ID
