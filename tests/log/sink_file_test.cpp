#include "log/sink.hpp"
#include "temp_directory.hpp"
#include "test_packets.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::log;
namespace fs = std::filesystem;

std::string read_file(const fs::path & path)
{
    std::ifstream in{path, std::ios::binary};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path & path, std::string_view content)
{
    std::ofstream{path, std::ios::binary} << content;
}

// Names in the directory other than `except`.
std::vector<std::string> other_names(const fs::path & directory, const std::string & except)
{
    std::vector<std::string> names;
    for (const auto & entry : fs::directory_iterator{directory}) {
        const std::string name = entry.path().filename().string();
        if (name != except) names.push_back(name);
    }
    return names;
}

class sink_file : public ::testing::Test
{
  protected:
    // One batch of two records: "first", "second".
    std::span<log_packet * const> batch()
    {
        test_support::fill_example(packets_[0], "first");
        test_support::fill_example(packets_[1], "second", level::error);
        return pointers_;
    }

    test_support::temp_directory dir_;
    log_packet packets_[2];
    log_packet * pointers_[2] = {&packets_[0], &packets_[1]};
};

constexpr std::string_view text_lines = "2024-03-09T07:05:02.000123456Z\t4711\t4712\tinfo\tfirst\n"
                                        "2024-03-09T07:05:02.000123456Z\t4711\t4712\terror\tsecond\n";

TEST_F(sink_file, creates_missing_directories_and_writes_text_lines)
{
    const fs::path path = dir_.path() / "a" / "b" / "x.log";
    log_sink sink{std::in_place_type<log_sink_file>, path};
    ASSERT_TRUE(send_to_sink(sink, batch()));
    EXPECT_EQ(read_file(path), text_lines);
    EXPECT_FALSE(std::get<log_sink_file>(sink).is_open());
}

TEST_F(sink_file, an_existing_file_is_moved_away_at_first_use_only)
{
    const fs::path path = dir_.path() / "x.log";
    write_file(path, "old\n");
    log_sink sink{std::in_place_type<log_sink_file>, path};
    ASSERT_TRUE(send_to_sink(sink, batch()));
    ASSERT_TRUE(send_to_sink(sink, batch()));
    EXPECT_EQ(read_file(path), std::string{text_lines} + std::string{text_lines});
    const auto kept = other_names(dir_.path(), "x.log");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(std::regex_match(kept[0], std::regex{R"(x\.log\.\d{14})"})) << kept[0];
    EXPECT_EQ(read_file(dir_.path() / kept[0]), "old\n");
}

TEST_F(sink_file, a_file_moved_away_between_batches_is_created_again)
{
    const fs::path path = dir_.path() / "x.log";
    log_sink sink{std::in_place_type<log_sink_file>, path};
    ASSERT_TRUE(send_to_sink(sink, batch()));
    fs::rename(path, dir_.path() / "rotated");
    ASSERT_TRUE(send_to_sink(sink, batch()));
    EXPECT_EQ(read_file(path), text_lines);
}

TEST_F(sink_file, a_directory_that_cannot_be_made_refuses_every_batch)
{
    write_file(dir_.path() / "plain", "");
    log_sink sink{std::in_place_type<log_sink_file>, dir_.path() / "plain" / "sub" / "x.log"};
    EXPECT_FALSE(send_to_sink(sink, batch()));
    EXPECT_FALSE(send_to_sink(sink, batch()));
}

TEST_F(sink_file, json_lines)
{
    const fs::path path = dir_.path() / "x.json";
    log_sink sink{std::in_place_type<log_sink_file_json>, path};
    ASSERT_TRUE(send_to_sink(sink, batch()));
    EXPECT_EQ(read_file(path),
              R"({"timestamp":"2024-03-09T07:05:02.000123456Z","process_id":4711,"thread_id":4712,)"
              R"("level":"info","message":"first"})"
              "\n"
              R"({"timestamp":"2024-03-09T07:05:02.000123456Z","process_id":4711,"thread_id":4712,)"
              R"("level":"error","message":"second"})"
              "\n");
}

TEST_F(sink_file, an_empty_path_is_refused)
{
    try {
        log_sink_file sink{fs::path{}};
        FAIL() << "no exception";
    } catch (const std::invalid_argument & e) {
        EXPECT_STREQ(e.what(), "An empty path is not a valid log output");
    }
    EXPECT_THROW(log_sink_file_json{fs::path{}}, std::invalid_argument);
}

TEST_F(sink_file, a_copy_starts_closed_with_its_own_buffer_and_first_use)
{
    const fs::path path = dir_.path() / "x.log";
    write_file(path, "old\n");
    log_sink_file original{path};
    const log_sink_file copy{original};
    EXPECT_EQ(copy.path(), path);
    EXPECT_FALSE(copy.is_open());
    log_sink sink{std::in_place_type<log_sink_file>, copy};
    ASSERT_TRUE(send_to_sink(sink, batch()));
    EXPECT_EQ(other_names(dir_.path(), "x.log").size(), 1u); // the copy kept first use
}

// What another local user may put at a log's path in a shared folder, or
// a path that names something else (a log sent to /dev/null): only a regular
// file of the process's own user is a log to move away and write. Anything
// else stays where it is, as it is, and the sink refuses every batch. Root
// (which the tests run as) would otherwise rename a device node; a run that
// is not root leaves out the cases it cannot plant.
struct planted_case
{
    const char * what;
    // Puts it at `path`; false when this run cannot (not root).
    bool (*plant)(const fs::path & path, const fs::path & victim);
};

constexpr uid_t other_user = 65534;

bool plant_fifo(const fs::path & path, const fs::path &)
{
    return ::mkfifo(path.c_str(), 0666) == 0;
}

bool plant_link_to_file(const fs::path & path, const fs::path & victim)
{
    return ::symlink(victim.c_str(), path.c_str()) == 0;
}

bool plant_dangling_link(const fs::path & path, const fs::path & victim)
{
    return ::symlink((victim.string() + ".none").c_str(), path.c_str()) == 0;
}

// A node of the null device, as /dev/null is, in the test's own folder.
bool plant_null_device(const fs::path & path, const fs::path &)
{
    return ::geteuid() == 0 && ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

bool plant_directory(const fs::path & path, const fs::path &)
{
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool plant_other_users_file(const fs::path & path, const fs::path &)
{
    if (::geteuid() != 0) return false;
    write_file(path, "");
    return ::chmod(path.c_str(), 0666) == 0 && ::chown(path.c_str(), other_user, other_user) == 0;
}

bool plant_link_to_other_users_file(const fs::path & path, const fs::path & victim)
{
    return ::geteuid() == 0 && ::chown(victim.c_str(), other_user, other_user) == 0 &&
           ::link(victim.c_str(), path.c_str()) == 0;
}

struct file_identity
{
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    off_t size = 0;
    friend bool operator==(const file_identity &, const file_identity &) = default;
    friend std::ostream & operator<<(std::ostream & out, const file_identity & file)
    {
        return out << "inode " << file.inode << ", mode " << std::oct << file.mode << std::dec << ", uid "
                   << file.owner << ", " << file.size << " bytes";
    }
};

file_identity identity_of(const fs::path & path)
{
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0) return {};
    return {status.st_dev, status.st_ino, status.st_mode, status.st_uid, status.st_size};
}

TEST_F(sink_file, nothing_but_a_file_of_its_own_is_moved_or_written)
{
    const planted_case cases[] = {
        {"a FIFO", plant_fifo},
        {"a symbolic link to a file", plant_link_to_file},
        {"a symbolic link to nothing", plant_dangling_link},
        {"a device node", plant_null_device},
        {"a directory", plant_directory},
        {"another user's file", plant_other_users_file},
        {"a hard link to another user's file", plant_link_to_other_users_file},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        const test_support::temp_directory folder;
        const fs::path victim = folder.path() / "victim";
        write_file(victim, "keep\n");
        const fs::path path = folder.path() / "x.log";
        if (!one.plant(path, victim)) {
            std::printf("not planted as this user: %s\n", one.what);
            continue;
        }
        const file_identity planted = identity_of(path);
        // Opened before the sink: a FIFO's reader would get what it wrote.
        const int reader =
            S_ISFIFO(planted.mode) ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        // At the first use, and at the deliveries after it.
        log_sink sink{std::in_place_type<log_sink_file>, path};
        EXPECT_FALSE(send_to_sink(sink, batch()));
        EXPECT_FALSE(send_to_sink(sink, batch()));
        EXPECT_EQ(identity_of(path), planted);
        EXPECT_EQ(other_names(folder.path(), "x.log"), (std::vector<std::string>{"victim"}));
        EXPECT_EQ(read_file(victim), "keep\n");
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO's reader got a byte";
            ::close(reader);
        }
    }
}

// A symbolic link that comes to the path after the sink made its file is
// not written through either.
TEST_F(sink_file, a_link_put_at_the_path_later_is_not_followed)
{
    const fs::path target = dir_.path() / "target";
    write_file(target, "keep\n");
    const fs::path path = dir_.path() / "x.log";
    log_sink sink{std::in_place_type<log_sink_file>, path};
    ASSERT_TRUE(send_to_sink(sink, batch()));
    EXPECT_EQ(read_file(path), text_lines);
    fs::remove(path);
    fs::create_symlink(target, path);
    EXPECT_FALSE(send_to_sink(sink, batch()));
    EXPECT_EQ(read_file(target), "keep\n");
    EXPECT_TRUE(fs::is_symlink(path));
}

} // namespace YVO_FILE_ID
