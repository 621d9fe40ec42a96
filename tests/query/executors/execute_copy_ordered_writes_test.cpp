#include "query/executors/execute_copy_ordered_writes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace YVO_FILE_ID {

using namespace yvo::query;

struct scratch_path
{
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("yvo-ordered-writes-" + std::to_string(::getpid()));
    ~scratch_path()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

copy_block block_of(const std::string & text)
{
    copy_block block;
    block.append(text.data(), text.data() + text.size());
    return block;
}

TEST(ordered_copy_writes, blocks_reach_the_file_whole_and_in_the_order_handed_over)
{
    scratch_path file;
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        // Fewer waiting places than blocks: handing over waits for the writes.
        ordered_copy_writes output{fd, 2};
        for (int i = 0; i < 500; ++i) {
            const std::string text = std::to_string(i) + std::string(static_cast<std::size_t>(i % 37) * 100, 'x') + "\n";
            expected += text;
            ASSERT_EQ(output.write(block_of(text)), 0);
        }
        EXPECT_EQ(output.finish(), 0);
        // What is handed over after a finish is written when the writer goes.
        expected += "last\n";
        ASSERT_EQ(output.write(block_of("last\n")), 0);
    }
    ::close(fd);
    std::ifstream in{file.path, std::ios::binary};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), expected);
}

TEST(ordered_copy_writes, a_failed_write_is_told_by_every_later_call_and_nothing_after_it_is_written)
{
    scratch_path file;
    { std::ofstream{file.path} << "kept"; }
    // Open for reading only: every write fails.
    const int fd = ::open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        ordered_copy_writes output{fd};
        const int first = output.write(block_of("dropped"));
        EXPECT_TRUE(first == 0 || first == EBADF);
        EXPECT_EQ(output.finish(), EBADF);
        EXPECT_EQ(output.write(block_of("dropped too")), EBADF);
        EXPECT_EQ(output.finish(), EBADF);
    }
    ::close(fd);
    std::ifstream in{file.path, std::ios::binary};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), "kept");
}

} // namespace YVO_FILE_ID
