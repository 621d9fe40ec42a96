#include "client/requests/reply_analysis.hpp"
#include "client/requests/reply_names.hpp"
#include "errors/chord_error.hpp"

#include "client/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <span>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;

struct counting_tracker
{
    bool on = true;
    std::size_t appended = 0;
    bool enabled() const noexcept { return on; }
    void append(std::string_view, std::span<const perf::measurement>) { ++appended; }
};

TEST(node_treat_reply, hands_back_the_stamp_of_an_empty_success)
{
    counting_tracker tracker;
    yvo::uuid stamp;
    protocol::result result;
    result.uuid.discriminator = 7;
    result.measurements.push_back({1, 1});
    const node_treat_reply treat{tracker, stamp};
    const auto outcome = treat(result);
    EXPECT_FALSE(outcome.code);
    EXPECT_EQ(outcome.error, yvo_e_ok);
    EXPECT_EQ(stamp.discriminator, 7u);
    EXPECT_EQ(tracker.appended, 1u);

    const std::uint8_t byte = 0;
    result.content = boost::asio::buffer(&byte, 1);
    const auto spurious = treat(result);
    EXPECT_EQ(spurious.code, make_error_code(network::error::spurious_data));
    EXPECT_EQ(spurious.error, yvo_e_invalid_reply);

    result.error = make_error_code(chord::error::not_implemented);
    const auto refused = treat(result);
    EXPECT_EQ(refused.error, yvo_e_not_implemented);
}

TEST(analyze_unexpected, results_and_other_alternatives)
{
    test_support::log_capture logs;
    const std::uint8_t bytes[5] = {};
    protocol::result result;
    result.content = boost::asio::buffer(bytes);
    result.value = 9;
    const auto outcome = analyze_unexpected_protocol_result(result);
    EXPECT_EQ(outcome.code, make_error_code(chord::error::unexpected_reply));
    EXPECT_EQ(outcome.error, yvo_e_invalid_reply);

    const chord::chord_message arc_reply{chord::arc{}};
    EXPECT_EQ(analyze_unexpected_chord_reply(arc_reply).error, yvo_e_invalid_reply);
    const auto messages = logs.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0],
              "got an unexpected result from a carrier request. Error: Success, Value: 9, Content size: 5");
    EXPECT_EQ(messages[1], "got an unexpected N3yvo5chord3arcE message");
}

TEST(reply_name_getter, names_every_alternative)
{
    EXPECT_EQ(reply_name_getter(chord::chord_message{}), "N3yvo5chord18chord_request_pingE");
    EXPECT_EQ(reply_name_getter(chord::chord_message{std::vector<chord::chord_carrier_reply>{}}),
              "St6vectorIN3yvo5chord19chord_carrier_replyESaIS2_EE");
    EXPECT_EQ(reply_name_getter(chord::chord_message{protocol::result{}}), "N3yvo8protocol6resultE");
}

} // namespace YVO_FILE_ID
