#include "log/write_fully.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

// A write call that takes at most 3 bytes at a time and is interrupted by a
// signal every other call.
struct fake_writer
{
    static inline std::string written;
    static inline int calls = 0;
    static inline int fail_after = -1; // calls after which every call fails with EIO

    static ssize_t write(int, const void * data, std::size_t size)
    {
        ++calls;
        if (fail_after >= 0 && calls > fail_after) {
            errno = EIO;
            return -1;
        }
        if (calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        const std::size_t taken = std::min<std::size_t>(size, 3);
        written.append(static_cast<const char *>(data), taken);
        return static_cast<ssize_t>(taken);
    }

    static void reset(int fail)
    {
        written.clear();
        calls = 0;
        fail_after = fail;
    }
};

TEST(write_fully, retries_short_writes_and_interruptions)
{
    fake_writer::reset(-1);
    const std::string line = "2024-03-09T07:05:02.000123456Z\t1\t2\tinfo\ttext\n";
    yvo::log::write_fully(7, line.data(), line.size(), fake_writer::write);
    EXPECT_EQ(fake_writer::written, line);
}

TEST(write_fully, stops_at_another_failure)
{
    fake_writer::reset(4);
    const std::string line(100, 'x');
    yvo::log::write_fully(7, line.data(), line.size(), fake_writer::write);
    EXPECT_EQ(fake_writer::written, "xxxxxx");
    EXPECT_EQ(fake_writer::calls, 5);
}

TEST(write_fully, nothing_to_write_makes_no_call)
{
    fake_writer::reset(-1);
    yvo::log::write_fully(7, "", 0, fake_writer::write);
    EXPECT_EQ(fake_writer::calls, 0);
}

} // namespace YVO_FILE_ID
