#include "log/json_line.hpp"
#include "log/line_buffer.hpp"
#include "test_packets.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo::log;

constexpr std::string_view example_head =
    R"({"timestamp":"2024-03-09T07:05:02.000123456Z","process_id":4711,"thread_id":4712,"level":"info","message":)";

std::string json_line(const log_packet & packet)
{
    line_buffer buffer;
    return {buffer.begin(), format_json_line(packet, buffer.begin(), buffer.end())};
}

// The line without its line feed, parsed; fails the test when not valid JSON.
boost::json::object parsed(const std::string & line)
{
    EXPECT_EQ(line.back(), '\n');
    boost::system::error_code error;
    auto value = boost::json::parse(std::string_view{line}.substr(0, line.size() - 1), error);
    EXPECT_FALSE(error) << error.message();
    return value.is_object() ? value.as_object() : boost::json::object{};
}

TEST(json_line, example_record)
{
    log_packet packet;
    test_support::fill_example(packet, "tab\there \"quoted\" \xf0\x9f\x98\x80");
    EXPECT_EQ(json_line(packet),
              std::string{example_head} + R"("tab\there \"quoted\" \ud83d\ude00"})" + "\n");
}

TEST(json_line, json_message_is_written_unquoted)
{
    log_packet packet;
    test_support::fill_example(packet, R"({"a":[1,2]})");
    packet.flags = log_packet::message_is_json;
    EXPECT_EQ(json_line(packet), std::string{example_head} + R"({"a":[1,2]}})" + "\n");
}

TEST(json_line, client_information_members)
{
    log_packet packet;
    test_support::fill_example(packet, "m", static_cast<level>(9));
    packet.client_info = {{"$host", "h\"1"}, {"", "left out"}};
    EXPECT_EQ(
        json_line(packet),
        R"({"timestamp":"2024-03-09T07:05:02.000123456Z","process_id":4711,"thread_id":4712,"level":"unknown",)"
        R"("message":"m","$client_host":"h\"1"})"
        "\n");
    packet.client_info = {{"user", "u"}, {"app", "a"}};
    const auto object = parsed(json_line(packet));
    EXPECT_EQ(object.at("client_user"), "u");
    EXPECT_EQ(object.at("client_app"), "a");
    EXPECT_EQ(object.size(), 7u);
}

TEST(json_line, a_key_with_a_quotation_mark_keeps_the_line_valid)
{
    log_packet packet;
    test_support::fill_example(packet, "m");
    packet.client_info = {{"a\"b", "v"}};
    EXPECT_EQ(parsed(json_line(packet)).at("client_a\"b"), "v");
}

// Lines too long for the buffer are cut inside their strings and stay valid
// JSON, ending with the closing brace and the line feed.
TEST(json_line, a_cut_line_stays_valid_json)
{
    const std::string euro = "\xe2\x82\xac"; // six bytes once escaped
    const std::string cases[] = {
        std::string(70000, 'x'),
        std::string(64896, 'y'), // ends right at the limit, give or take an escape
        [&] {
            std::string s;
            while (s.size() < 100000)
                s += euro;
            return s;
        }(),
        std::string(70000, '"'),
    };
    for (const auto & text : cases) {
        for (const std::size_t shift : {0, 1, 2, 3, 4, 5}) {
            log_packet packet;
            test_support::fill_example(packet, std::string(shift, 'a') + text);
            packet.client_info = {{"after", "cut"}};
            const std::string line = json_line(packet);
            EXPECT_LE(line.size(), line_buffer::size);
            const auto object = parsed(line);
            EXPECT_TRUE(object.contains("message"));
        }
    }
}

// Every way the end of the buffer can fall inside a client member.
TEST(json_line, a_member_at_the_end_of_the_buffer_keeps_the_line_valid)
{
    const std::size_t around = line_buffer::size - example_head.size() - 20;
    for (std::size_t length = around - 30; length < around + 10; ++length) {
        log_packet packet;
        test_support::fill_example(packet, std::string(length, 'm'));
        packet.client_info = {{"k", "v"}};
        const std::string line = json_line(packet);
        EXPECT_LE(line.size(), line_buffer::size);
        const auto object = parsed(line);
        EXPECT_EQ(object.at("message").as_string().size(), length);
        // A member cut at the end keeps a prefix of its value.
        if (object.contains("client_k")) {
            EXPECT_TRUE(std::string_view{"v"}.starts_with(object.at("client_k").as_string())) << length;
        }
    }
}

TEST(json_line, long_client_information_is_cut_validly)
{
    log_packet packet;
    test_support::fill_example(packet, "m");
    packet.client_info = {{"k", std::string(70000, '\\')}};
    const auto object = parsed(json_line(packet));
    EXPECT_EQ(object.at("message"), "m");
    EXPECT_GT(object.at("client_k").as_string().size(), 30000u);
}

TEST(json_line, json_message_too_long_becomes_a_cut_string)
{
    log_packet packet;
    test_support::fill_example(packet, "[" + std::string(70000, '1') + "]");
    packet.flags = log_packet::message_is_json;
    const auto object = parsed(json_line(packet));
    EXPECT_TRUE(object.at("message").is_string());
}

TEST(json_line, short_json_line_is_not_cut)
{
    log_packet packet;
    test_support::fill_example(packet, std::string(60000, 'z'));
    const auto object = parsed(json_line(packet));
    EXPECT_EQ(object.at("message").as_string().size(), 60000u);
}

} // namespace YVO_FILE_ID
