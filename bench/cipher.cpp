// Throughput of the transport's hot paths: AEGIS-256 on AES-NI and on the
// portable tables, and framing with each compression codec, for a 4 KiB and
// a 1 MiB message; and the client's side of one session handshake.

#include "payload.hpp"

#include "auth/builtin_user.hpp"
#include "auth/key_exchange.hpp"
#include "crypto/aegis256.hpp"
#include "crypto/packet_cipher.hpp"
#include "network/compression.hpp"
#include "network/framing.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using yvo::crypto::aegis256_implementation;
using yvo::protocol::compression_codec;

std::vector<std::uint8_t> payload(std::size_t size)
{
    return yvo::bench::payload<std::vector<std::uint8_t>>(size);
}

void aegis256(benchmark::State & state, aegis256_implementation implementation)
{
    if (implementation == aegis256_implementation::aes_ni &&
        yvo::crypto::best_aegis256_implementation() != aegis256_implementation::aes_ni) {
        state.SkipWithError("no AES-NI on this processor");
        return;
    }
    yvo::crypto::scoped_aegis256_implementation pinned{implementation};
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto message = payload(size);
    std::vector<std::uint8_t> out(size + yvo::crypto::aegis256_abytes);
    unsigned char key[32] = {1}, nonce[32] = {2};
    for (auto _ : state) {
        yvo::crypto::aegis256_encrypt(out.data(), nullptr, message.data(), size, nullptr, 0, nullptr, nonce,
                                      key);
        benchmark::DoNotOptimize(out.data());
        ++nonce[0];
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void frame(benchmark::State & state, compression_codec codec)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto message = payload(size);
    yvo::network::scratch_buffers scratch;
    yvo::serialization::message_buffer_list out;
    for (auto _ : state) {
        out.clear();
        yvo::protocol::detail::marshal_to_buffers_list(scratch, out, codec, {message.data(), message.size()});
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The enciphered frame: compression, then the packet cipher.
void enciphered_frame(benchmark::State & state, compression_codec codec)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto message = payload(size);
    yvo::network::scratch_buffers scratch;
    yvo::serialization::message_buffer_list out;
    yvo::crypto::session_key key;
    key.valid = true;
    for (auto _ : state) {
        yvo::protocol::inplace_marshal_cipher(scratch, out, key, codec, {message.data(), message.size()});
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Reading a version-49 frame back: prefix check, header and decompression.
void unframe(benchmark::State & state, compression_codec codec)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto message = payload(size);
    yvo::network::scratch_buffers scratch;
    yvo::serialization::message_buffer_list list;
    yvo::protocol::detail::marshal_to_buffers_list(scratch, list, codec, {message.data(), message.size()});
    std::vector<std::uint8_t> framed;
    for (const auto & range : list) {
        const auto * p = static_cast<const std::uint8_t *>(range.data());
        framed.insert(framed.end(), p, p + range.size());
    }
    yvo::buffer body;
    for (auto _ : state) {
        yvo::serialization::read_view input{framed.data(), framed.size()};
        std::uint16_t version = 0;
        std::uint8_t read_codec = 0;
        yvo::protocol::detail::check_prefix(input, version);
        yvo::protocol::detail::read_header_and_decompress(input, body, read_codec);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The client's side of one handshake: the request, then the check of a
// node's reply and the session keys. Each connection makes a key-exchange
// pair of its own; the baseline, timed in the same iterations, reuses one
// pair for every handshake, as a pair made once per handle did. `ratio` is
// the baseline's time over the fresh pair's (1: the fresh pair is free). A
// node's reply is not bound to the request, so one prepared reply serves
// every handshake.
void client_handshake(benchmark::State & state)
{
    yvo::crypto::key_pair user, cluster, node_exchange;
    user.generate();
    cluster.generate();
    node_exchange.generate_kx();
    yvo::auth::key_exchange<yvo::auth::client_peer> client;
    client.user_name = "bench";
    (void)client.user_keys.load_private_key(user.ascii_private_key());
    yvo::auth::server_info server;
    (void)server.set_public_key(cluster.ascii_public_key());
    yvo::auth::handshake_message reply{};
    (void)yvo::auth::write_handshake_message(reply, yvo::auth::acknowledgement_text(), user.public_key.data(),
                                             cluster.secret_key.data(), node_exchange.public_key.data());
    const boost::asio::const_buffer reply_bytes{reply.data(), reply.size()};
    const yvo::auth::connection_exchange_keys kept;

    const auto handshake = [&](const yvo::auth::connection_exchange_keys & exchange) {
        yvo::auth::handshake_message request{};
        yvo::crypto::session_key key;
        const bool made = !client.make_request(server, exchange, request) &&
                          !std::get<0>(client.generate_session_key(key, exchange, server, reply_bytes));
        benchmark::DoNotOptimize(key.rx.data());
        return made;
    };
    using clock = std::chrono::steady_clock;
    clock::duration fresh_time{}, kept_time{};
    for (auto _ : state) {
        const auto start = clock::now();
        {
            const yvo::auth::connection_exchange_keys fresh;
            if (!handshake(fresh)) state.SkipWithError("handshake failed");
        }
        const auto middle = clock::now();
        if (!handshake(kept)) state.SkipWithError("handshake failed");
        const auto end = clock::now();
        fresh_time += middle - start;
        kept_time += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const auto micros = [&](clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["fresh_pair_us"] = micros(fresh_time);
    state.counters["kept_pair_us"] = micros(kept_time);
    state.counters["ratio"] = micros(kept_time) / micros(fresh_time);
}

void sizes(benchmark::internal::Benchmark * b)
{
    b->Arg(4 << 10)->Arg(1 << 20);
}

BENCHMARK_CAPTURE(aegis256, aes_ni, aegis256_implementation::aes_ni)->Apply(sizes);
BENCHMARK_CAPTURE(aegis256, portable, aegis256_implementation::portable)->Apply(sizes);
BENCHMARK_CAPTURE(frame, none, compression_codec::none)->Apply(sizes);
BENCHMARK_CAPTURE(frame, stored, compression_codec::stored)->Apply(sizes);
BENCHMARK_CAPTURE(frame, lz4, compression_codec::lz4)->Apply(sizes);
BENCHMARK_CAPTURE(frame, zstd, compression_codec::zstd)->Apply(sizes);
BENCHMARK_CAPTURE(enciphered_frame, stored, compression_codec::stored)->Apply(sizes);
BENCHMARK_CAPTURE(enciphered_frame, lz4, compression_codec::lz4)->Apply(sizes);
BENCHMARK_CAPTURE(unframe, stored, compression_codec::stored)->Apply(sizes);
BENCHMARK_CAPTURE(unframe, lz4, compression_codec::lz4)->Apply(sizes);
BENCHMARK_CAPTURE(unframe, zstd, compression_codec::zstd)->Apply(sizes);
BENCHMARK(client_handshake)->UseManualTime();

} // namespace YVO_FILE_ID
