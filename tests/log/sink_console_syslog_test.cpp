#include "log/sink.hpp"
#include "test_packets.hpp"

#include <gtest/gtest.h>
#include <syslog.h>

using namespace yvo::log;

TEST(sink_console, writes_text_lines_to_standard_output)
{
    log_packet packets[2];
    test_support::fill_example(packets[0], "first");
    test_support::fill_example(packets[1], "second", static_cast<level>(9));
    log_packet * batch[] = {&packets[0], &packets[1]};

    ::testing::internal::CaptureStdout();
    {
        log_sink original{std::in_place_type<log_sink_console>};
        log_sink copy{original}; // a buffer of its own
        EXPECT_TRUE(send_to_sink(original, {batch, 1}));
        EXPECT_TRUE(send_to_sink(copy, {batch + 1, 1}));
        log_sink_console::flush();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "2024-03-09T07:05:02.000123456Z\t4711\t4712\tinfo\tfirst\n"
              "2024-03-09T07:05:02.000123456Z\t4711\t4712\tunknown\tsecond\n");
}

TEST(sink_syslog, priorities_of_levels)
{
    const std::pair<int, int> cases[] = {{0, LOG_DEBUG}, {1, LOG_DEBUG}, {2, LOG_INFO}, {3, LOG_WARNING},
                                         {4, LOG_ERR},   {5, LOG_ALERT}, {6, LOG_INFO}, {9, LOG_INFO}};
    for (const auto & [lvl, priority] : cases)
        EXPECT_EQ(syslog_priority(static_cast<level>(lvl)), priority) << lvl;
    EXPECT_EQ(LOG_INFO, 6);
}

TEST(sink_syslog, takes_every_batch)
{
    log_packet packet;
    test_support::fill_example(packet, "a record of the library's tests", level::debug);
    log_packet * batch[] = {&packet};
    log_sink sink{std::in_place_type<log_sink_syslog>};
    EXPECT_TRUE(send_to_sink(sink, batch));
}
