#include "log/logger.hpp"
#include "serialization/chord/chord_message_codec.hpp"
#include "wire_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace yvo::test {
namespace {

void keep_message(const log::log_packet * packet, void * user_data)
{
    static_cast<std::vector<std::string> *>(user_data)->emplace_back(packet->message);
}

TEST(chord_message_codec, undefined_index_is_logged)
{
    log::init_logger(log::level::detailed, std::chrono::milliseconds{1000});
    std::vector<std::string> messages;
    const auto sink = log::add_log_callback(&keep_message, &messages);

    const bytes wire{17};
    auto view = view_of(wire);
    chord::chord_message message;
    EXPECT_EQ(serialization::codec<chord::chord_message>::decode(view, message),
              serialization::error::inconsistent_result);
    log::flush();

    log::remove_log_callback(sink);
    log::release_logger();
    EXPECT_THAT(messages, ::testing::Contains("cannot deserialize variant: index 17 is undefined"));
}

} // namespace
} // namespace yvo::test
