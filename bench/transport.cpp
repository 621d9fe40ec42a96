// Round trips and framed-payload throughput of the transport over loopback
// (plain, compressed, enciphered),
// against the test cluster node, beside the same exchanges done with plain
// blocking sockets (an 8-byte length, the payload, an 8-byte answer) in the
// same run: the difference is what framing, compression and the connection
// client cost.

#include "payload.hpp"

#include "auth/key_exchange.hpp"
#include "crypto/key_pair.hpp"
#include "network/client.hpp"
#include "network/handshake_security.hpp"
#include "network/multiplexer.hpp"
#include "node/test_node.hpp"
#include "util/sys/thread_affinity.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <memory>
#include <string>
#include <thread>

namespace {

using yvo::protocol::compression_codec;
namespace net = yvo::network;
using tcp = boost::asio::ip::tcp;

std::string payload(std::size_t size)
{
    return yvo::bench::payload<std::string>(size);
}

// A node of the test cluster and one connected client to it; enciphered
// sessions run the handshake as the user "bench" first.
struct transport_session
{
    explicit transport_session(compression_codec codec, bool enciphered = false)
    {
        (void)loop.run();
        net::client::client_settings settings;
        settings.codec = codec;
        settings.timeout = std::chrono::seconds{30};
        if (enciphered) {
            user.generate();
            (void)credentials.user_keys.load_private_key(user.ascii_private_key());
            credentials.user_name = "bench";
            (void)server.set_public_key(nodes.enable_security());
            nodes.add_user("bench", user.ascii_public_key());
            settings.full_stream_encryption = true;
            settings.security = std::make_shared<net::handshake_security>(credentials, server);
        }
        connection = std::make_shared<net::client::client>(loop.context(), nodes.endpoint(0), settings, "bench");
        if (auto error = connection->connect()) throw boost::system::system_error(error);
    }
    ~transport_session() { loop.stop(); }

    bool exchange(const yvo::chord::chord_message & request)
    {
        yvo::chord::chord_message reply;
        using yvo::network::client::auto_detect_encryption;
        return !connection->send_and_receive_request(request, reply, auto_detect_encryption::off).error;
    }

    yvo::test_node::cluster nodes;
    yvo::crypto::key_pair user;
    yvo::auth::key_exchange<yvo::auth::client_peer> credentials;
    yvo::auth::server_info server;
    net::multiplexer loop{"bench", static_cast<yvo::sys::thread_category>(3), 1};
    std::shared_ptr<net::client::client> connection;
};

// The plain-socket baseline: a thread that answers each length-prefixed
// message with 8 bytes.
struct plain_session
{
    plain_session()
    {
        acceptor.open(tcp::v4());
        acceptor.bind({boost::asio::ip::address_v4::loopback(), 0});
        acceptor.listen();
        server = std::thread{[this] { serve(); }};
        client.connect(acceptor.local_endpoint());
        client.set_option(tcp::no_delay{true});
    }
    ~plain_session()
    {
        boost::system::error_code ignored;
        client.shutdown(tcp::socket::shutdown_both, ignored);
        client.close(ignored);
        server.join();
    }

    void serve()
    {
        tcp::socket peer{context};
        acceptor.accept(peer);
        peer.set_option(tcp::no_delay{true});
        std::vector<char> received;
        for (;;) {
            std::uint64_t length = 0;
            boost::system::error_code error;
            boost::asio::read(peer, boost::asio::buffer(&length, sizeof length), error);
            if (error) return;
            received.resize(length);
            boost::asio::read(peer, boost::asio::buffer(received), error);
            if (error) return;
            boost::asio::write(peer, boost::asio::buffer(&length, sizeof length), error);
            if (error) return;
        }
    }

    bool exchange(const std::string & bytes)
    {
        const std::uint64_t length = bytes.size();
        const std::array<boost::asio::const_buffer, 2> message{boost::asio::buffer(&length, sizeof length),
                                                                boost::asio::buffer(bytes)};
        boost::system::error_code error;
        boost::asio::write(client, message, error);
        std::uint64_t answer = 0;
        if (!error) boost::asio::read(client, boost::asio::buffer(&answer, sizeof answer), error);
        return !error;
    }

    boost::asio::io_context context;
    tcp::acceptor acceptor{context};
    tcp::socket client{context};
    std::thread server;
};

void transport_ping(benchmark::State & state)
{
    transport_session session{compression_codec::none};
    const yvo::chord::chord_message ping = yvo::chord::chord_request_ping{};
    for (auto _ : state) {
        if (!session.exchange(ping)) state.SkipWithError("exchange failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void plain_socket_ping(benchmark::State & state)
{
    plain_session session;
    const std::string byte(1, 'p');
    for (auto _ : state) {
        if (!session.exchange(byte)) state.SkipWithError("exchange failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void transport_payload(benchmark::State & state, compression_codec codec, bool enciphered)
{
    transport_session session{codec, enciphered};
    const yvo::chord::chord_message request = yvo::chord::chord_request_node_stop{payload(state.range(0))};
    for (auto _ : state) {
        if (!session.exchange(request)) state.SkipWithError("exchange failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void plain_socket_payload(benchmark::State & state)
{
    plain_session session;
    const std::string bytes = payload(state.range(0));
    for (auto _ : state) {
        if (!session.exchange(bytes)) state.SkipWithError("exchange failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(transport_ping)->UseRealTime();
BENCHMARK(plain_socket_ping)->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, none, compression_codec::none, false)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, stored, compression_codec::stored, false)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, lz4, compression_codec::lz4, false)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, zstd, compression_codec::zstd, false)->Arg(4096)->Arg(1 << 20)->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, enciphered_stored, compression_codec::stored, true)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, enciphered_lz4, compression_codec::lz4, true)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK(plain_socket_payload)->Arg(4096)->Arg(1 << 20)->UseRealTime();

} // namespace
