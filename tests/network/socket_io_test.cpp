#include "network/base_socket.hpp"
#include "network/low_level_io.hpp"
#include "network/socket_options.hpp"
#include "support/within_bound.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace YVO_FILE_ID {

using namespace yvo;
using tcp = boost::asio::ip::tcp;
using errc = boost::system::errc::errc_t;

// A connected pair of blocking sockets on loopback.
struct socket_pair
{
    socket_pair()
    {
        EXPECT_FALSE(network::create_acceptor(acceptor, {boost::asio::ip::address_v4::loopback(), 0}));
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
    }

    boost::asio::io_context context;
    tcp::acceptor acceptor{context};
    tcp::socket client{context};
    tcp::socket server{context};
};

::timeval time_option(tcp::socket & socket, int option)
{
    ::timeval value{};
    ::socklen_t length = sizeof value;
    ::getsockopt(socket.native_handle(), SOL_SOCKET, option, &value, &length);
    return value;
}

TEST(socket_io, blocking_time_out_sets_seconds_and_microseconds)
{
    socket_pair pair;
    EXPECT_EQ(network::set_blocking_timeout(pair.client, std::chrono::milliseconds{0}),
              make_error_code(errc::invalid_argument));
    ASSERT_FALSE(network::set_blocking_timeout(pair.client, std::chrono::milliseconds{1500}));
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        const auto value = time_option(pair.client, option);
        EXPECT_EQ(value.tv_sec, 1);
        EXPECT_EQ(value.tv_usec, 500000);
    }
}

TEST(socket_io, a_receive_whose_time_out_expires_is_timed_out)
{
    socket_pair pair;
    ASSERT_FALSE(network::set_blocking_timeout(pair.client, std::chrono::milliseconds{50}));
    std::uint8_t byte = 0;
    std::size_t received = 1;
    EXPECT_EQ(network::low_level_receive(pair.client, &byte, 1, received), make_error_code(errc::timed_out));
    EXPECT_EQ(received, 0u);
}

TEST(socket_io, low_level_calls_check_their_arguments)
{
    socket_pair pair;
    std::size_t count = 7;
    EXPECT_EQ(network::low_level_send(pair.client, nullptr, 1, count),
              make_error_code(errc::invalid_argument));
    EXPECT_EQ(network::low_level_receive(pair.client, nullptr, 1, count),
              make_error_code(errc::invalid_argument));
    std::uint8_t byte = 0;
    EXPECT_FALSE(network::low_level_send(pair.client, &byte, 0, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(network::low_level_send(pair.client, &byte, std::size_t{1} << 31, count),
              make_error_code(errc::invalid_argument));
}

TEST(socket_io, a_closed_peer_reads_as_zero_bytes)
{
    socket_pair pair;
    pair.server.close();
    std::uint8_t byte = 0;
    std::size_t received = 1;
    EXPECT_FALSE(network::low_level_receive(pair.client, &byte, 1, received));
    EXPECT_EQ(received, 0u);
}

// A waiting receive on a blocking or a non-blocking descriptor: bytes that
// come are returned, a peer that stays silent ends at the deadline (not at
// the time-out an earlier, longer deadline left on the descriptor), and a
// trickling peer cannot stretch the calls past it.
TEST(socket_io, a_waiting_receive_ends_at_its_deadline_on_either_kind_of_descriptor)
{
    using clock_type = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    for (const bool non_blocking : {false, true}) {
        socket_pair pair;
        pair.client.non_blocking(non_blocking);
        const int descriptor = pair.client.native_handle();
        network::blocking_waits wait;
        std::uint8_t bytes[4] = {};
        std::size_t received = 0;
        // A far deadline leaves a long time-out on the descriptor.
        const std::uint8_t sent[2] = {7, 8};
        boost::asio::write(pair.server, boost::asio::buffer(sent));
        ASSERT_FALSE(network::receive_waiting(descriptor, bytes, sizeof bytes, received,
                                              clock_type::now() + std::chrono::seconds{60}, wait))
            << non_blocking;
        EXPECT_EQ(received, 2u) << non_blocking;
        EXPECT_EQ(bytes[1], 8) << non_blocking;
        auto start = clock_type::now();
        EXPECT_EQ(network::receive_waiting(descriptor, bytes, sizeof bytes, received,
                                           start + milliseconds{200}, wait),
                  make_error_code(errc::timed_out))
            << non_blocking;
        EXPECT_GE(clock_type::now() - start, milliseconds{190}) << non_blocking;
        // The 60 s left on the descriptor would show far past this.
        EXPECT_TRUE(test::within(clock_type::now() - start,
                                 test::time_out_bound(milliseconds{200}, milliseconds{8000})))
            << non_blocking;
        EXPECT_EQ(received, 0u) << non_blocking;
        // A byte every 50 ms for 20 s, far past the bound, unless the
        // receives end first.
        std::atomic<bool> ended{false};
        std::thread trickler{[&] {
            for (int k = 0; k < 400 && !ended.load(); ++k) {
                std::this_thread::sleep_for(milliseconds{50});
                boost::system::error_code ignored;
                boost::asio::write(pair.server, boost::asio::buffer(sent, 1), ignored);
            }
        }};
        start = clock_type::now();
        const auto deadline = start + milliseconds{300};
        boost::system::error_code error;
        while (!error)
            error = network::receive_waiting(descriptor, bytes, 1, received, deadline, wait);
        const auto took = clock_type::now() - start;
        ended.store(true);
        EXPECT_EQ(error, make_error_code(errc::timed_out)) << non_blocking;
        EXPECT_TRUE(test::within(took, test::time_out_bound(milliseconds{300}, milliseconds{7000})))
            << non_blocking;
        trickler.join();
    }
}

// Plain sends, and waiting ones on a blocking or a non-blocking descriptor.
enum class send_form
{
    plain,
    waiting_blocking,
    waiting_non_blocking,
};

boost::system::error_code send_in(send_form form, tcp::socket & socket,
                                  const serialization::message_buffer_list & list,
                                  network::io_deadline deadline, network::blocking_waits & waits)
{
    if (form == send_form::plain) return network::send_all(socket, list, deadline);
    socket.non_blocking(form == send_form::waiting_non_blocking);
    return network::send_all_waiting(socket.native_handle(), list, deadline, waits);
}

constexpr send_form send_forms[] = {send_form::plain, send_form::waiting_blocking,
                                    send_form::waiting_non_blocking};

TEST(socket_io, gathered_sends_deliver_every_range_in_order)
{
    for (const auto form : send_forms) {
        socket_pair pair;
        // More ranges than one call takes, and more bytes than one call sends.
        std::vector<std::vector<std::uint8_t>> blocks;
        serialization::message_buffer_list list;
        for (int i = 0; i < 300; ++i) {
            blocks.emplace_back(4096 + i, static_cast<std::uint8_t>(i));
        }
        std::size_t total = 0;
        for (const auto & block : blocks) {
            list.push_back(boost::asio::const_buffer{block.data(), block.size()});
            total += block.size();
        }
        std::vector<std::uint8_t> received(total);
        std::thread reader{[&] { boost::asio::read(pair.server, boost::asio::buffer(received)); }};
        network::blocking_waits waits;
        EXPECT_FALSE(send_in(form, pair.client, list, network::io_deadline::max(), waits));
        reader.join();
        std::size_t offset = 0;
        for (const auto & block : blocks) {
            ASSERT_EQ(0, std::memcmp(received.data() + offset, block.data(), block.size()));
            offset += block.size();
        }
    }
}

// A peer that takes nothing: the send ends at its deadline, also when an
// earlier, far deadline left a long time-out on the descriptor.
TEST(socket_io, a_send_the_peer_does_not_take_ends_at_its_deadline)
{
    using clock_type = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const std::vector<std::uint8_t> bytes(64 << 20, 0x5A);
    serialization::message_buffer_list list;
    list.push_back(boost::asio::const_buffer{bytes.data(), bytes.size()});
    serialization::message_buffer_list small;
    small.push_back(boost::asio::const_buffer{bytes.data(), 16});
    for (const auto form : send_forms) {
        socket_pair pair;
        network::blocking_waits waits;
        ASSERT_FALSE(send_in(form, pair.client, small, clock_type::now() + std::chrono::seconds{60}, waits));
        const auto start = clock_type::now();
        EXPECT_EQ(send_in(form, pair.client, list, start + milliseconds{300}, waits),
                  make_error_code(errc::timed_out))
            << static_cast<int>(form);
        EXPECT_GE(clock_type::now() - start, milliseconds{290}) << static_cast<int>(form);
        // The 60 s left on the descriptor would show far past this.
        EXPECT_TRUE(test::within(clock_type::now() - start,
                                 test::time_out_bound(milliseconds{300}, milliseconds{12000})))
            << static_cast<int>(form);
    }
}

TEST(socket_io, client_options_turn_nagle_off)
{
    socket_pair pair;
    network::set_client_socket_options(pair.client);
    tcp::no_delay no_delay;
    pair.client.get_option(no_delay);
    EXPECT_TRUE(no_delay.value());
    boost::asio::socket_base::reuse_address reuse;
    pair.client.get_option(reuse);
    EXPECT_FALSE(reuse.value());
}

// A raised low water holds a wait for input until that many bytes are
// there, or the peer closes; the default lets a single byte through again.
TEST(socket_io, a_receive_low_water_holds_waits_until_its_bytes_arrive_or_the_peer_closes)
{
    socket_pair pair;
    const int descriptor = pair.client.native_handle();
    auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds{50}; };
    auto low_water = [&] {
        int value = 0;
        ::socklen_t size = sizeof value;
        EXPECT_EQ(::getsockopt(descriptor, SOL_SOCKET, SO_RCVLOWAT, &value, &size), 0);
        return value;
    };
    ASSERT_FALSE(network::set_receive_low_water(pair.client, 100));
    EXPECT_EQ(low_water(), 100);
    const std::vector<std::uint8_t> bytes(100, 7);
    boost::asio::write(pair.server, boost::asio::buffer(bytes.data(), 10));
    EXPECT_EQ(network::wait_ready(descriptor, POLLIN, soon()), make_error_code(errc::timed_out));
    boost::asio::write(pair.server, boost::asio::buffer(bytes.data(), 90));
    EXPECT_FALSE(network::wait_ready(descriptor, POLLIN, soon()));
    std::vector<std::uint8_t> in(100);
    boost::asio::read(pair.client, boost::asio::buffer(in));

    ASSERT_FALSE(network::set_receive_low_water(pair.client, 1));
    EXPECT_EQ(low_water(), 1);
    boost::asio::write(pair.server, boost::asio::buffer(bytes.data(), 1));
    EXPECT_FALSE(network::wait_ready(descriptor, POLLIN, soon()));
    boost::asio::read(pair.client, boost::asio::buffer(in.data(), 1));

    ASSERT_FALSE(network::set_receive_low_water(pair.client, 100));
    boost::asio::write(pair.server, boost::asio::buffer(bytes.data(), 5));
    pair.server.close();
    EXPECT_FALSE(network::wait_ready(descriptor, POLLIN, soon()));
}

// What a large reply's receive waits for as its bytes come: never more than
// half of what is still to come (a receive that took part of the bytes
// waiting is woken only by the low water's worth more), at most 1 MiB, and
// the default for the last stretch.
TEST(socket_io, the_low_water_of_a_large_reply_stays_below_half_of_what_is_left)
{
    struct low_water_case
    {
        std::uint64_t left;
        std::size_t wanted;
    };
    const low_water_case cases[] = {
        {57ULL << 20, 1 << 20},
        {2 << 20, 1 << 20},
        {(2 << 20) - 2, (1 << 20) - 1},
        {1 << 20, 512 << 10},
        {128 << 10, 64 << 10},
        {(128 << 10) - 1, 1},
        {1000, 1},
        {1, 1},
        {0, 1},
    };
    for (const auto & c : cases) {
        const std::size_t wanted = network::receive_low_water_for(c.left);
        EXPECT_EQ(wanted, c.wanted) << c.left;
        EXPECT_TRUE(wanted == 1 || wanted <= c.left / 2) << c.left;
    }
}

} // namespace YVO_FILE_ID
