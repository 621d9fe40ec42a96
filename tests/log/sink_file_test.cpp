#include "log/sink.hpp"
#include "temp_directory.hpp"
#include "test_packets.hpp"

#include <gtest/gtest.h>

#include <fstream>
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

// A symbolic link at the path is never written through: at first use it is
// moved away like a file; one that appears later makes the batch refused.
TEST_F(sink_file, symbolic_links_are_not_followed)
{
    const fs::path target = dir_.path() / "target";
    write_file(target, "keep\n");
    const fs::path path = dir_.path() / "x.log";
    fs::create_symlink(target, path);
    log_sink sink{std::in_place_type<log_sink_file>, path};
    ASSERT_TRUE(send_to_sink(sink, batch()));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), text_lines);

    fs::remove(path);
    fs::create_symlink(target, path);
    EXPECT_FALSE(send_to_sink(sink, batch()));
    EXPECT_EQ(read_file(target), "keep\n");
}

} // namespace YVO_FILE_ID
