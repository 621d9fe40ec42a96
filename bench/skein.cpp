// Throughput of Skein-256-256: entry identifiers of short aliases (computed
// for nearly every request that names an entry) and bulk hashing of 1 MiB.

#include "crypto/skein.hpp"
#include "records/entries/id.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

void alias_identifier(benchmark::State & state)
{
    const std::string alias(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(yvo::compute_alias_id(alias));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(0) + 1));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(alias_identifier)->Arg(0)->Arg(8)->Arg(31)->Arg(64)->Arg(76);

template <std::size_t Words> void hash_one_mebibyte(benchmark::State & state)
{
    std::vector<std::uint8_t> message(std::size_t{1} << 20);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 131);
    std::uint8_t digest[Words * 8];
    for (auto _ : state) {
        yvo::crypto::skein_context<Words> context;
        yvo::crypto::skein_init(&context, Words * 64);
        yvo::crypto::skein_update(&context, message.data(), message.size());
        yvo::crypto::skein_final(&context, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(hash_one_mebibyte<4>)->Name("skein_256_one_mebibyte");
BENCHMARK(hash_one_mebibyte<8>)->Name("skein_512_one_mebibyte");
BENCHMARK(hash_one_mebibyte<16>)->Name("skein_1024_one_mebibyte");

} // namespace YVO_FILE_ID
