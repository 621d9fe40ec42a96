#include "api/log_callback_bridge.hpp"
#include "log/logger.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

struct received
{
    yvo_log_level_t level;
    std::array<std::uint64_t, 7> date;
    std::uint64_t pid;
    std::uint64_t tid;
    std::string message;
};

std::mutex received_lock;
std::vector<received> records;

void collect(yvo_log_level_t level, const std::uint64_t * date, std::uint64_t pid, std::uint64_t tid,
             const char * message, size_t size)
{
    const std::lock_guard lock{received_lock};
    records.push_back({level,
                       {date[0], date[1], date[2], date[3], date[4], date[5], date[6]},
                       pid,
                       tid,
                       std::string{message, size}});
}

std::vector<received> take_records()
{
    const std::lock_guard lock{received_lock};
    return std::exchange(records, {});
}

// A process logger for one test, at the most detailed level.
class with_logger : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        yvo::log::init_logger(yvo::log::level::detailed, std::chrono::hours{1});
        take_records();
    }
    void TearDown() override { yvo::log::release_logger(); }
};

received translate(yvo::log::level level, yvo::timespec time)
{
    yvo::log::log_packet packet;
    packet.level = level;
    packet.timestamp = time;
    packet.process_id = 12;
    packet.thread_id = 34;
    packet.message = "text";
    take_records();
    yvo::api::translate_callback(&packet, reinterpret_cast<void *>(&collect));
    auto got = take_records();
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? received{} : got.front();
}

TEST(log_callbacks, records_arrive_with_their_level_codes_and_time)
{
    const received panic = translate(yvo::log::level::panic, {0, 500000000});
    EXPECT_EQ(panic.level, yvo_log_panic);
    EXPECT_EQ(panic.date, (std::array<std::uint64_t, 7>{1970, 1, 1, 0, 0, 0, 500000000}));
    EXPECT_EQ(panic.pid, 12u);
    EXPECT_EQ(panic.tid, 34u);
    EXPECT_EQ(panic.message, "text");
    EXPECT_EQ(translate(static_cast<yvo::log::level>(7), {0, 0}).level, yvo_log_error);
    EXPECT_EQ(translate(yvo::log::level::detailed, {0, 0}).level, yvo_log_detailed);
    EXPECT_EQ(translate(yvo::log::level::warning, {0, 0}).level, yvo_log_warning);
}

TEST(log_callbacks, without_a_logger)
{
    yvo_log_callback_id_t id = 0;
    EXPECT_EQ(yvo_log_add_callback(nullptr, &id), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_log_add_callback(&collect, &id), yvo_e_ok);
    EXPECT_EQ(id, yvo_log_invalid_callback_id);
    EXPECT_EQ(yvo_log_remove_callback(id), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_emit_api_log(yvo_log_info, "dropped"), yvo_e_ok);
}

TEST_F(with_logger, a_registered_callback_receives_library_and_host_records)
{
    yvo_log_callback_id_t id = yvo_log_invalid_callback_id;
    ASSERT_EQ(yvo_log_add_callback(&collect, &id), yvo_e_ok);
    ASSERT_NE(id, yvo_log_invalid_callback_id);

    EXPECT_EQ(yvo_emit_api_log(yvo_log_warning, "from the host"), yvo_e_ok);
    EXPECT_EQ(yvo_emit_api_log(static_cast<yvo_log_level_t>(350), "odd level"), yvo_e_ok);
    yvo_handle_t handle = yvo_open_tcp();
    yvo_close(handle); // logs at debug and drains the log
    const auto got = take_records();

    auto find = [&](const std::string & text) {
        for (const auto & r : got)
            if (r.message.find(text) != std::string::npos) return r;
        ADD_FAILURE() << "no record with " << text;
        return received{};
    };
    EXPECT_EQ(find("user provided: from the host").level, yvo_log_warning);
    EXPECT_EQ(find("user provided: odd level").level, yvo_log_error);
    EXPECT_EQ(find("created new handle: ").level, yvo_log_debug);
    EXPECT_EQ(find("destroyed handle ").level, yvo_log_debug);

    EXPECT_EQ(yvo_log_remove_callback(id), yvo_e_ok);
    EXPECT_EQ(yvo_log_remove_callback(id), yvo_e_invalid_argument);
}

TEST_F(with_logger, synchronous_logging_delivers_before_the_call_returns)
{
    yvo_log_callback_id_t id = yvo_log_invalid_callback_id;
    ASSERT_EQ(yvo_log_add_callback(&collect, &id), yvo_e_ok);
    yvo_log_option_set_sync(1);
    EXPECT_EQ(yvo_emit_api_log(yvo_log_info, "now"), yvo_e_ok);
    const auto got = take_records();
    yvo_log_option_set_sync(0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().message, "user provided: now");
    yvo_log_remove_callback(id);
}

TEST(yvo_emit_api_log, checks_its_message)
{
    const std::string longest(4096, 'm');
    const std::string too_long(4097, 'm');
    EXPECT_EQ(yvo_emit_api_log(yvo_log_info, longest.c_str()), yvo_e_ok);
    EXPECT_EQ(yvo_emit_api_log(yvo_log_info, too_long.c_str()), yvo_e_alias_too_long);
    EXPECT_EQ(yvo_emit_api_log(yvo_log_info, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_emit_api_log(yvo_log_info, ""), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_emit_api_log(yvo_log_info, "abc\xE2\x82"), yvo_e_invalid_argument);
}

} // namespace YVO_FILE_ID
