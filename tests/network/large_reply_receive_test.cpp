// A large reply read by a blocking exchange waits for stretches of it, not
// for every packet: the low water lands on the descriptor the receives read.

#include "network/base_socket.hpp"
#include "network/client.hpp"
#include "network/multiplexer.hpp"
#include "network/socket_options.hpp"
#include "scripted_peer.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace YVO_FILE_ID {

using namespace yvo;
using network::client::auto_detect_encryption;
using network::testing::plain_prefix;
using network::testing::scripted_peer;

int low_water_of(int descriptor)
{
    int value = 0;
    ::socklen_t size = sizeof value;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_RCVLOWAT, &value, &size) == 0 ? value : -1;
}

// The peer announces 4 MiB, sends the first megabyte and waits (10 s at
// most) until the client's receive waits for more than a byte, then sends
// the rest. The low water seen is what the receive rule gives for what was
// left; the exchange then ends (the bytes are no message: a decode error).
TEST(large_reply_receive, a_blocking_receive_of_a_large_reply_waits_for_stretches_of_it)
{
    constexpr std::uint64_t announced = 4 << 20;
    constexpr std::size_t first = 1 << 20;
    std::atomic<int> descriptor{-1};
    std::atomic<int> seen{0};
    scripted_peer peer{[&](const scripted_peer::conversation & talk) {
        auto bytes = plain_prefix(announced);
        bytes.resize(bytes.size() + first, 0x01);
        if (!talk.send(bytes)) return;
        for (int k = 0; k < 1000 && seen.load() <= 1; ++k) {
            seen = low_water_of(descriptor.load());
            if (seen.load() <= 1 && !talk.pause(std::chrono::milliseconds{10})) return;
        }
        if (!talk.send(std::vector<std::uint8_t>(announced - first, 0x01))) return;
        talk.hold();
    }};
    network::multiplexer loop{"low water", static_cast<sys::thread_category>(3), 1};
    ASSERT_FALSE(loop.run());
    network::client::client_settings settings;
    settings.timeout = std::chrono::milliseconds{30'000};
    auto connection =
        std::make_shared<network::client::client>(loop.context(), peer.endpoint(), settings, "low water");
    ASSERT_FALSE(connection->connect());
    // The descriptor the exchange's receives read (it takes it the same way).
    descriptor = connection->socket().blocking_descriptor();
    chord::chord_message reply;
    const auto result = connection->send_and_receive_request(
        chord::chord_message{chord::chord_request_ping{}}, reply, auto_detect_encryption::off);
    EXPECT_TRUE(result.error);
    EXPECT_NE(result.error, boost::system::errc::timed_out);
    // The most the rule waits for, as more than 2 MiB are left.
    EXPECT_EQ(seen.load(), 1 << 20);
    loop.stop();
}

} // namespace YVO_FILE_ID
