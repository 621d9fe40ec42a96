#include "log/emit.hpp"
#include "log/logger.hpp"
#include "log/sink.hpp"
#include "test_packets.hpp"

#include <gtest/gtest.h>
#include <syslog.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

namespace YVO_FILE_ID {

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

// Before, a console sink turned off the synchronisation of the standard
// streams with C stdio for the whole process.
TEST(sink_console, leaves_the_host_streams_as_they_are)
{
    {
        const log_sink sink{std::in_place_type<log_sink_console>};
    }
    EXPECT_TRUE(std::ios_base::sync_with_stdio(true));
}

// A host thread prints while the flush thread writes the console: each log
// line stays whole (one write each), and the sanitizers see no race on the
// host's stream objects.
TEST(sink_console, host_output_beside_the_flush_thread)
{
    yvo::log::init_logger(level::info, std::chrono::milliseconds{1});
    yvo::log::add_log_console();
    ::testing::internal::CaptureStdout();
    std::thread host{[] {
        for (int i = 0; i < 2000; ++i)
            std::cout << "host line " << i << '\n';
        std::cout.flush();
    }};
    for (int i = 0; i < 2000; ++i)
        yvo::log::emit(level::info, "console record {}", i);
    host.join();
    yvo::log::release_logger();
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (int i = 0; i < 2000; ++i)
        EXPECT_NE(out.find(fmt::format("\tinfo\tconsole record {}\n", i)), std::string::npos) << i;
    // The host's stream flushes in blocks, so a log line may fall inside one
    // of its lines; without the log lines its bytes are whole and in order.
    const std::regex log_line{"\\d{4}-\\d\\d-\\d\\dT[^\\t\\n]*Z\\t\\d+\\t\\d+\\t[a-z]+\\t[^\\n]*\\n"};
    std::string host_lines;
    for (int i = 0; i < 2000; ++i)
        host_lines += fmt::format("host line {}\n", i);
    EXPECT_EQ(std::regex_replace(out, log_line, ""), host_lines);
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

} // namespace YVO_FILE_ID
