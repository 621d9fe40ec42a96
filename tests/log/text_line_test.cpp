#include "log/line_buffer.hpp"
#include "log/text_line.hpp"
#include "test_packets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo::log;

std::string text_line(const log_packet & packet)
{
    line_buffer buffer;
    return {buffer.begin(), format_text_line(packet, buffer.begin(), buffer.end())};
}

TEST(text_line, example_record)
{
    log_packet packet;
    test_support::fill_example(packet, "the text of the message");
    EXPECT_EQ(text_line(packet),
              "2024-03-09T07:05:02.000123456Z\t4711\t4712\tinfo\tthe text of the message\n");
}

TEST(text_line, time_stamps_are_padded)
{
    const std::pair<yvo::timespec, std::string_view> cases[] = {
        {{0, 0}, "1970-01-01T00:00:00.000000000Z"},
        {{0, 500000000}, "1970-01-01T00:00:00.500000000Z"},
        {{-1, 0}, "1969-12-31T23:59:59.000000000Z"},
        {{253402300799, 999999999}, "9999-12-31T23:59:59.999999999Z"},
    };
    for (const auto & [ts, expected] : cases) {
        char out[max_timestamp_size];
        EXPECT_EQ(std::string_view(out, format_timestamp(ts, out)), expected);
    }
}

TEST(text_line, unknown_level_and_message_written_unchanged)
{
    log_packet packet;
    test_support::fill_example(packet, "two\tcolumns\nand two lines", static_cast<level>(9));
    EXPECT_EQ(text_line(packet),
              "2024-03-09T07:05:02.000123456Z\t4711\t4712\tunknown\ttwo\tcolumns\nand two lines\n");
}

TEST(text_line, long_record_keeps_64999_characters_and_its_line_feed)
{
    log_packet packet;
    test_support::fill_example(packet, std::string(70000, 'x'));
    const std::string line = text_line(packet);
    ASSERT_EQ(line.size(), 65000u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line[64998], 'x');
}

} // namespace YVO_FILE_ID
