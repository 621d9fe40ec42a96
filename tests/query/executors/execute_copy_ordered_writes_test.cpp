#include "query/executors/execute_copy_ordered_writes.hpp"

#include "support/replacement_calls.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
            const std::string text =
                std::to_string(i) + std::string(static_cast<std::size_t>(i % 37) * 100, 'x') + "\n";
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
    {
        std::ofstream{file.path} << "kept";
    }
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

std::string content_of(const std::filesystem::path & path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// After each block is written, the kernel is asked to start writing the
// whole pages that block completed, from where the last request ended: every
// page once, while the file holds just what was written so far, and never a
// page the next block still fills. The requests are advice: when each fails,
// every byte still reaches the file.
TEST(ordered_copy_writes, each_written_block_starts_the_write_back_of_the_pages_it_completed)
{
    using yvo::test::recorded_write_back;
    const struct
    {
        const char * name;
        std::vector<std::size_t> blocks;
        std::vector<recorded_write_back> expected;
    } cases[] = {
        {"blocks of whole pages",
         {4096, 8192, 4096},
         {{0, 4096, 4096}, {4096, 8192, 12288}, {12288, 4096, 16384}}},
        {"blocks that end inside a page",
         {10'000, 10'000, 10'000},
         {{0, 8192, 10'000}, {8192, 8192, 20'000}, {16384, 12288, 30'000}}},
        {"blocks smaller than a page", {1000, 1000, 3000, 100, 4000}, {{0, 4096, 5000}, {4096, 4096, 9100}}},
        {"less than a page in all", {10, 20}, {}},
        {"an empty block", {0, 5000}, {{0, 4096, 5000}}},
    };
    for (const auto & item : cases)
        for (const int write_back_error : {0, EIO}) {
            SCOPED_TRACE(testing::Message()
                         << item.name << (write_back_error != 0 ? ", each request failing" : ""));
            scratch_path file;
            const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            std::string expected;
            const yvo::test::recorded_replacement_calls recorded{0, write_back_error};
            {
                // One waiting place: a block is handed over once the one
                // before it is written.
                ordered_copy_writes output{fd, 1};
                for (const std::size_t size : item.blocks) {
                    const std::string text(size, static_cast<char>('a' + expected.size() % 26));
                    expected += text;
                    ASSERT_EQ(output.write(block_of(text)), 0);
                    ASSERT_EQ(output.finish(), 0) << "each block written before the next";
                }
            }
            ::close(fd);
            EXPECT_EQ(recorded.write_backs(), item.expected);
            EXPECT_EQ(recorded.calls(), std::vector<std::string>{})
                << "no flush, no rename: the commit's alone";
            EXPECT_EQ(content_of(file.path), expected);
        }
}

// A writer given a file that already holds bytes asks for the pages it
// writes, from the first page it touches on.
TEST(ordered_copy_writes, the_write_back_starts_where_the_writer_starts)
{
    scratch_path file;
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, std::string(5000, 'h').data(), 5000), 5000);
    const yvo::test::recorded_replacement_calls recorded;
    {
        ordered_copy_writes output{fd};
        ASSERT_EQ(output.write(block_of(std::string(7000, 'n'))), 0);
        EXPECT_EQ(output.finish(), 0);
    }
    ::close(fd);
    EXPECT_EQ(recorded.write_backs(), (std::vector<yvo::test::recorded_write_back>{{4096, 4096, 12'000}}));
}

} // namespace YVO_FILE_ID
