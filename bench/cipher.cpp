// Throughput of the transport's hot paths: AEGIS-256 on AES-NI and on the
// portable tables, and framing with each compression codec, for a 4 KiB and
// a 1 MiB message.

#include "payload.hpp"

#include "crypto/aegis256.hpp"
#include "crypto/packet_cipher.hpp"
#include "network/compression.hpp"
#include "network/framing.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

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
        yvo::crypto::aegis256_encrypt(out.data(), nullptr, message.data(), size, nullptr, 0, nullptr, nonce, key);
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

} // namespace
