// Column codecs side by side on the same columns of 10 million 64-bit values:
// encode and decode speed (of the raw bytes) and compression ratio.
//
//   bench_codecs --benchmark_counters_tabular=true
//
// Columns: nanosecond timestamps at 1 ms steps with up to 20 us of jitter,
// random doubles (as their bit patterns), and int64 values in runs.
// Codecs: delta4c and the version-1 codecs of the library, against plain LZ4,
// zstd at level 1 and streamvbyte over zigzagged differences.

#include "compression/delta4c.hpp"
#include "compression/lz4.hpp"
#include "compression/swap64_lz4.hpp"
#include "compression/zstd.hpp"
#include "once_through.hpp"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <streamvbyte.h>
#include <zstd.h>

#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

namespace v1 = yvo::compression::v1;
namespace v2 = yvo::compression::v2;

const std::size_t column_size = yvo::bench::once_sized<std::size_t>(10'000'000);
using column = std::vector<std::int64_t>;
using bytes = std::vector<std::uint8_t>;

column timestamps()
{
    std::mt19937_64 random(1);
    column v(column_size);
    const std::int64_t start = 1'797'465'600'000'000'000; // 2026-12-17 in ns
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] =
            start + static_cast<std::int64_t>(i) * 1'000'000 + static_cast<std::int64_t>(random() % 20'000);
    return v;
}

column random_doubles()
{
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> price(10.0, 1000.0);
    column v(column_size);
    for (auto & x : v) {
        const double d = price(random);
        std::memcpy(&x, &d, sizeof d);
    }
    return v;
}

column runs()
{
    std::mt19937_64 random(3);
    column v;
    v.reserve(column_size);
    std::int64_t value = 1'000;
    while (v.size() < column_size) {
        const std::size_t run = 1 + random() % 100;
        v.insert(v.end(), std::min(run, column_size - v.size()), value);
        value += static_cast<std::int64_t>(random() % 21) - 10;
    }
    return v;
}

const column & data(int which)
{
    static const column all[] = {timestamps(), random_doubles(), runs()};
    return all[which];
}

const char * const column_names[] = {"timestamps", "doubles", "runs"};

// zigzag(v[i] - v[i-1]) as 32-bit words when every difference fits, else as
// pairs of 32-bit halves: the usual way to put 64-bit columns through streamvbyte.
struct streamvbyte_delta
{
    static std::uint64_t zigzag(std::int64_t v)
    {
        return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
    }
    static std::int64_t unzigzag(std::uint64_t u)
    {
        return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
    }

    static std::size_t encode(const column & values, bytes & out)
    {
        static std::vector<std::uint32_t> words;
        const std::size_t n = values.size();
        bool narrow = true;
        words.resize(2 * n);
        std::int64_t previous = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t z = zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(values[i]) -
                                                                     static_cast<std::uint64_t>(previous)));
            previous = values[i];
            narrow &= z <= 0xFFFFFFFF;
            words[2 * i] = static_cast<std::uint32_t>(z);
            words[2 * i + 1] = static_cast<std::uint32_t>(z >> 32);
        }
        std::size_t count = 2 * n;
        if (narrow) {
            for (std::size_t i = 0; i < n; ++i)
                words[i] = words[2 * i];
            count = n;
        }
        out[0] = narrow;
        return 1 + streamvbyte_encode(words.data(), static_cast<std::uint32_t>(count), out.data() + 1);
    }

    static void decode(const bytes & in, column & values)
    {
        static std::vector<std::uint32_t> words;
        const std::size_t n = values.size();
        const bool narrow = in[0] != 0;
        words.resize(2 * n);
        streamvbyte_decode(in.data() + 1, words.data(), static_cast<std::uint32_t>(narrow ? n : 2 * n));
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t z =
                narrow ? words[i] : (std::uint64_t{words[2 * i + 1]} << 32 | words[2 * i]);
            sum += static_cast<std::uint64_t>(unzigzag(z));
            values[i] = static_cast<std::int64_t>(sum);
        }
    }
};

struct codec
{
    const char * name;
    std::size_t (*capacity)(std::size_t length);
    std::size_t (*encode)(const column & values, bytes & out); // 0 on failure
    bool (*decode)(const bytes & in, column & values);
};

template <typename Compressor, typename Decompressor> codec version1(const char * name)
{
    return {name, &Compressor::max_size,
            [](const column & values, bytes & out) {
                return Compressor{out}.write(values.data(), 8 * values.size()).size();
            },
            [](const bytes & in, column & values) {
                return !Decompressor{in}.read(values.data(), 8 * values.size());
            }};
}

template <typename Compressor, typename Decompressor> codec version2(const char * name)
{
    return {name, &Compressor::max_size,
            [](const column & values, bytes & out) -> std::size_t {
                std::span<std::uint8_t> dst{out};
                return Compressor::write(values.data(), 8 * values.size(), dst) ? 0 : dst.size();
            },
            [](const bytes & in, column & values) {
                return !Decompressor::read(in, values.data(), 8 * values.size());
            }};
}

const std::vector<codec> & codecs()
{
    static const std::vector<codec> all{
        version2<v2::delta4c_compressor, v2::delta4c_decompressor>("delta4c"),
        version2<v2::delta4c_null_filter_compressor, v2::delta4c_null_filter_decompressor>(
            "delta4c_null_filter"),
        version1<v1::lz4_compressor, v1::lz4_decompressor>("v1_lz4"),
        version1<v1::zstd_compressor, v1::zstd_decompressor>("v1_zstd"),
        version1<v1::swap64_lz4_compressor, v1::swap64_lz4_decompressor>("v1_swap64_lz4"),
        version1<v1::swap64_delta_lz4_compressor, v1::swap64_delta_lz4_decompressor>("v1_swap64_delta_lz4"),
        {"plain_lz4",
         [](std::size_t length) {
             return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(length)));
         },
         [](const column & values, bytes & out) {
             return static_cast<std::size_t>(LZ4_compress_default(
                 reinterpret_cast<const char *>(values.data()), reinterpret_cast<char *>(out.data()),
                 static_cast<int>(8 * values.size()), static_cast<int>(out.size())));
         },
         [](const bytes & in, column & values) {
             return LZ4_decompress_safe(reinterpret_cast<const char *>(in.data()),
                                        reinterpret_cast<char *>(values.data()), static_cast<int>(in.size()),
                                        static_cast<int>(8 * values.size())) ==
                    static_cast<int>(8 * values.size());
         }},
        {"zstd_level1", [](std::size_t length) { return ZSTD_compressBound(length); },
         [](const column & values, bytes & out) {
             const std::size_t r = ZSTD_compress(out.data(), out.size(), values.data(), 8 * values.size(), 1);
             return ZSTD_isError(r) ? 0 : r;
         },
         [](const bytes & in, column & values) {
             return ZSTD_decompress(values.data(), 8 * values.size(), in.data(), in.size()) ==
                    8 * values.size();
         }},
        {"streamvbyte_delta_zigzag",
         [](std::size_t length) {
             return 1 + streamvbyte_max_compressedbytes(static_cast<std::uint32_t>(length / 4));
         },
         &streamvbyte_delta::encode,
         [](const bytes & in, column & values) {
             streamvbyte_delta::decode(in, values);
             return true;
         }},
    };
    return all;
}

// Speed in decimal bytes of raw column per second (shown as M/s or G/s).
void report(benchmark::State & state, std::size_t raw, std::size_t packed)
{
    state.counters["speed"] =
        benchmark::Counter(static_cast<double>(state.iterations() * raw), benchmark::Counter::kIsRate,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["ratio"] = static_cast<double>(raw) / static_cast<double>(packed);
}

void encode(benchmark::State & state, const codec & c, int which)
{
    const column & values = data(which);
    bytes out(c.capacity(8 * values.size()));
    std::size_t packed = 0;
    for (auto _ : state) {
        packed = c.encode(values, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (packed == 0) return state.SkipWithError("encoding failed");
    report(state, 8 * values.size(), packed);
}

void decode(benchmark::State & state, const codec & c, int which)
{
    const column & values = data(which);
    bytes packed(c.capacity(8 * values.size()));
    packed.resize(c.encode(values, packed));
    column back(values.size());
    bool ok = true;
    for (auto _ : state) {
        ok &= c.decode(packed, back);
        benchmark::DoNotOptimize(back.data());
    }
    if (!ok || back != values) return state.SkipWithError("decoding failed");
    report(state, 8 * values.size(), packed.size());
}

const bool registered = [] {
    for (int which = 0; which < 3; ++which)
        for (const codec & c : codecs()) {
            const std::string name = std::string(column_names[which]) + "/" + c.name;
            benchmark::RegisterBenchmark((name + "/encode").c_str(), encode, c, which)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(yvo::bench::once_min_time(0.3))
                ->UseRealTime();
            benchmark::RegisterBenchmark((name + "/decode").c_str(), decode, c, which)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(yvo::bench::once_min_time(0.3))
                ->UseRealTime();
        }
    return true;
}();

} // namespace YVO_FILE_ID
