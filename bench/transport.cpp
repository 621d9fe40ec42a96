// Round trips and framed-payload throughput of the transport over loopback
// (plain, compressed, enciphered),
// against the test cluster node, beside the same exchanges done with plain
// blocking sockets (an 8-byte length, the payload, an 8-byte answer) in the
// same run: the difference is what framing, compression and the connection
// client cost.
//
// The *_vs_plain_socket benchmarks alternate one transport exchange and one
// plain-socket exchange of the same payload in each iteration and print both
// times and `ratio` = plain time / transport time (1 would be no overhead;
// the goal for the ping is at least 0.8). The plain baseline reads and writes
// with chunks as large as the transport's (1 MiB reads, one gathering send),
// so that the payload comparison measures framing, not buffer sizes. Their
// transport talks to a peer that replays the node's recorded reply from one
// blocking thread, as the plain baseline's peer answers, so that the ratio
// times the library and not the node's event loop. The small exchanges (ping,
// 4 KiB) run with every thread of both sides on one processor: across
// processors their time is mostly where the scheduler happens to wake each
// peer, which swung single ratios from 0.3 to 3 between runs.

#include "framed_replay.hpp"
#include "payload.hpp"
#include "plain_exchange.hpp"

#include "auth/key_exchange.hpp"
#include "crypto/key_pair.hpp"
#include "network/client.hpp"
#include "network/handshake_security.hpp"
#include "network/multiplexer.hpp"
#include "node/test_node.hpp"
#include "util/sys/thread_affinity.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <sched.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace YVO_FILE_ID {

using yvo::protocol::compression_codec;
namespace net = yvo::network;
using tcp = boost::asio::ip::tcp;

std::string payload(std::size_t size)
{
    return yvo::bench::payload<std::string>(size);
}

// The payload benchmarks carry their bytes in a carried request whose first
// two bytes name a message the node replays with an empty answer: the node
// answers at once without reading the bytes, as the plain baseline's reader
// does.
constexpr std::uint16_t replayed_message = 0x7FFE;

std::string replayed_payload(std::size_t size)
{
    auto bytes = payload(size);
    bytes[0] = static_cast<char>(replayed_message & 0xFF);
    bytes[1] = static_cast<char>(replayed_message >> 8);
    return bytes;
}

// The request carrying `bytes`, which must outlive it.
yvo::chord::chord_message carried_request(const std::string & bytes)
{
    yvo::chord::chord_carrier_request request;
    request.payload = {0, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
    return request;
}

// A node of the test cluster and one connected client to it; enciphered
// sessions run the handshake as the user "bench" first. Given a request
// (unenciphered and uncompressed only), the client talks instead to a peer
// that answers every frame with the node's reply to that request.
struct transport_session
{
    explicit transport_session(compression_codec codec, bool enciphered = false,
                               const yvo::chord::chord_message * replayed = nullptr)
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
        nodes.set_replay(replayed_message, {std::string{}});
        auto target = nodes.endpoint(0);
        if (replayed != nullptr) {
            replay.emplace(yvo::bench::recorded_reply(target, yvo::bench::framed_bytes(*replayed)));
            target = replay->endpoint();
        }
        connection = std::make_shared<net::client::client>(loop.context(), target, settings, "bench");
        if (auto error = connection->connect()) throw boost::system::system_error(error);
    }
    ~transport_session()
    {
        // Closed first: the replay peer's thread ends with its connection.
        if (connection) connection->close();
        loop.stop();
    }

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
    std::optional<yvo::bench::framed_replay_peer> replay;
    std::shared_ptr<net::client::client> connection;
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
    yvo::bench::plain_session session;
    const std::string byte(1, 'p');
    for (auto _ : state) {
        if (!session.exchange(byte)) state.SkipWithError("exchange failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void transport_payload(benchmark::State & state, compression_codec codec, bool enciphered)
{
    transport_session session{codec, enciphered};
    const std::string bytes = replayed_payload(state.range(0));
    const yvo::chord::chord_message request = carried_request(bytes);
    for (auto _ : state) {
        if (!session.exchange(request)) state.SkipWithError("exchange failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void plain_socket_payload(benchmark::State & state)
{
    yvo::bench::plain_session session;
    const std::string bytes = payload(state.range(0));
    for (auto _ : state) {
        if (!session.exchange(bytes)) state.SkipWithError("exchange failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One transport exchange and one plain-socket exchange per iteration; the
// iteration's time is the transport's.
template <typename Request>
void versus_plain_socket(benchmark::State & state, transport_session & transport, const Request & request,
                         const std::string & plain_bytes)
{
    yvo::bench::plain_session plain;
    using clock = std::chrono::steady_clock;
    clock::duration transport_time{};
    clock::duration plain_time{};
    for (auto _ : state) {
        const auto start = clock::now();
        if (!transport.exchange(request)) state.SkipWithError("exchange failed");
        const auto middle = clock::now();
        if (!plain.exchange(plain_bytes)) state.SkipWithError("plain exchange failed");
        const auto end = clock::now();
        transport_time += middle - start;
        plain_time += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const auto iterations = static_cast<double>(state.iterations());
    const auto micros = [&](clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / iterations;
    };
    state.counters["transport_us"] = micros(transport_time);
    state.counters["plain_us"] = micros(plain_time);
    state.counters["ratio"] = micros(plain_time) / micros(transport_time);
}

// Keeps the calling thread, and the threads it starts while this lives, on
// the processor it runs on now; the thread gets the process's processors back
// after.
class on_one_processor
{
  public:
    on_one_processor()
    {
        const int processor = ::sched_getcpu();
        pinned_ = processor >= 0 && processor < 64 &&
                  !yvo::sys::set_this_thread_affinity(std::uint64_t{1} << processor);
    }
    ~on_one_processor()
    {
        if (const auto [mask, error] = yvo::sys::get_process_affinity(); pinned_ && !error)
            (void)yvo::sys::set_this_thread_affinity(mask);
    }
    on_one_processor(const on_one_processor &) = delete;
    on_one_processor & operator=(const on_one_processor &) = delete;
    bool pinned() const noexcept { return pinned_; }

  private:
    bool pinned_ = false;
};

constexpr std::int64_t largest_small_exchange = 4096;

void ping_vs_plain_socket(benchmark::State & state)
{
    const on_one_processor processor;
    state.counters["one_processor"] = processor.pinned() ? 1 : 0;
    const yvo::chord::chord_message ping = yvo::chord::chord_request_ping{};
    transport_session transport{compression_codec::none, false, &ping};
    versus_plain_socket(state, transport, ping, std::string(1, 'p'));
}

void payload_vs_plain_socket(benchmark::State & state)
{
    std::optional<on_one_processor> processor;
    if (state.range(0) <= largest_small_exchange) processor.emplace();
    state.counters["one_processor"] = processor && processor->pinned() ? 1 : 0;
    const std::string bytes = replayed_payload(state.range(0));
    const yvo::chord::chord_message request = carried_request(bytes);
    transport_session transport{compression_codec::none, false, &request};
    versus_plain_socket(state, transport, request, bytes);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(ping_vs_plain_socket)->UseManualTime();
BENCHMARK(payload_vs_plain_socket)->Arg(4096)->Arg(1 << 20)->Arg(32 << 20)->UseManualTime();
BENCHMARK(transport_ping)->UseRealTime();
BENCHMARK(plain_socket_ping)->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, none, compression_codec::none, false)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, stored, compression_codec::stored, false)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, lz4, compression_codec::lz4, false)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, zstd, compression_codec::zstd, false)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, enciphered_stored, compression_codec::stored, true)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport_payload, enciphered_lz4, compression_codec::lz4, true)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK(plain_socket_payload)->Arg(4096)->Arg(1 << 20)->UseRealTime();

} // namespace YVO_FILE_ID
