#include "compression/delta4c.hpp"
#include "compression/lz4.hpp"
#include "compression/swap64_lz4.hpp"
#include "compression/zstd.hpp"
#include "log_capture.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "serialization/compressed_container_codec.hpp"
#include "wire_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <thread>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;
using int64_vector = column_vector<std::int64_t>;
using double_vector = column_vector<double>;
using timespec_vector = column_vector<yvo::timespec>;

using int64_codec =
    serialization::container_compression_codec<compression::v2::delta4c_null_filter_compressor, int64_vector>;
using double_codec =
    serialization::container_compression_codec<compression::v1::zstd_compressor, double_vector>;
using timespec_codec =
    serialization::container_compression_codec<compression::v2::delta4c_null_filter_compressor,
                                               timespec_vector>;
using offsets_codec =
    serialization::fallback_compression_codec<time_offsets_vector,
                                              compression::v2::delta4c_null_filter_compressor>;

template <typename Codec, typename Vector>
boost::system::error_code decode_with(const bytes & wire, Vector & target, std::size_t * consumed = nullptr)
{
    auto view = view_of(wire);
    const auto ec = Codec::decode(view, target);
    if (consumed != nullptr) *consumed = wire.size() - view.size();
    return ec;
}

template <typename T> std::span<const std::uint8_t> bytes_of(const std::vector<T> & values)
{
    return {reinterpret_cast<const std::uint8_t *>(values.data()), values.size() * sizeof(T)};
}

// Identifier, count, 8-byte block size, block.
bytes sized(std::uint32_t identifier, std::uint64_t count, const bytes & block)
{
    return concat({varint(identifier), varint(count), fixed(static_cast<std::int64_t>(block.size())), block});
}

template <typename Compressor> bytes v1_block(std::span<const std::uint8_t> raw)
{
    bytes area(Compressor::max_size(raw.size()));
    const auto written = Compressor{area}.write(raw.data(), raw.size());
    return {written.begin(), written.end()};
}

template <typename Compressor> bytes v2_block(std::span<const std::uint8_t> raw)
{
    bytes area(Compressor::max_size(raw.size()));
    std::span<std::uint8_t> out{area};
    EXPECT_FALSE(Compressor::write(reinterpret_cast<const std::int64_t *>(raw.data()), raw.size(), out));
    return {out.begin(), out.end()};
}

bytes stored(std::uint32_t identifier, std::span<const std::uint8_t> raw, std::size_t count)
{
    using namespace compression;
    switch (identifier) {
    case 0:
        return concat({varint(0), varint(count), bytes(raw.begin(), raw.end())});
    case 1:
        return sized(1, count, v1_block<v1::lz4_compressor>(raw));
    case 3: {
        const bytes frame = v1_block<v1::zstd_compressor>(raw);
        return concat({varint(3), varint(count), varint(frame.size()), frame});
    }
    case 7:
        return sized(7, count, v1_block<v1::swap64_lz4_compressor>(raw));
    case 8:
        return sized(8, count, v1_block<v1::swap64_delta_lz4_compressor>(raw));
    case 18:
        return sized(18, count, v2_block<v2::delta4c_compressor>(raw));
    default:
        return sized(19, count, v2_block<v2::delta4c_null_filter_compressor>(raw));
    }
}

TEST(compressed_container, every_registered_algorithm_reads_back)
{
    const std::vector<std::int64_t> ints{5,  7,       9,  std::numeric_limits<std::int64_t>::min(),
                                         -3, 1000000, 11, 11};
    for (std::uint32_t identifier : {0, 1, 3, 7, 8, 18, 19}) {
        const bytes wire = stored(identifier, bytes_of(ints), ints.size());
        int64_vector out;
        std::size_t consumed = 0;
        ASSERT_FALSE(decode_with<int64_codec>(wire, out, &consumed)) << identifier;
        EXPECT_EQ(consumed, wire.size()) << identifier;
        EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.end()), ints) << identifier;
    }
    const std::vector<double> doubles{1.5, -0.25, 1e300, 0.0};
    for (std::uint32_t identifier : {0, 1, 3, 7}) {
        double_vector out;
        ASSERT_FALSE(decode_with<double_codec>(stored(identifier, bytes_of(doubles), doubles.size()), out));
        EXPECT_EQ(std::vector<double>(out.begin(), out.end()), doubles) << identifier;
    }
}

TEST(compressed_container, timestamps_are_two_words_each)
{
    const std::vector<std::int64_t> words{100, 5, 101, 6, 103, 999999999};
    for (std::uint32_t identifier : {0, 8, 18, 19}) {
        timespec_vector out;
        ASSERT_FALSE(decode_with<timespec_codec>(stored(identifier, bytes_of(words), 3), out)) << identifier;
        EXPECT_EQ(out, (timespec_vector{{100, 5}, {101, 6}, {103, 999999999}})) << identifier;
    }
    const std::vector<std::int64_t> offsets{1, 2, 4};
    time_offsets_vector out;
    ASSERT_FALSE(decode_with<offsets_codec>(stored(18, bytes_of(offsets), 3), out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].count(), 4);
}

TEST(compressed_container, framing_edge_cases)
{
    int64_vector out;
    std::size_t consumed = 0;
    EXPECT_FALSE(decode_with<int64_codec>(bytes{0x01, 0x00, 0xAA}, out, &consumed));
    EXPECT_EQ(consumed, 2u);
    EXPECT_TRUE(out.empty());

    const bytes too_long = concat({varint(1), varint(3), fixed(std::int64_t{50}), repeat(0, 10)});
    EXPECT_EQ(decode_with<int64_codec>(too_long, out), error::truncated_input);
    EXPECT_EQ(out, int64_vector(3, 0));

    EXPECT_EQ(decode_with<int64_codec>(sized(18, 1, {}), out), error::unexpected_byte);
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(decode_with<int64_codec>(repeat(0x80, 5), out), error::truncated_input);
    EXPECT_EQ(decode_with<int64_codec>(concat({varint(0), varint(3), repeat(0, 16)}), out),
              error::truncated_input);
}

TEST(compressed_container, unknown_identifiers_are_logged_and_unsupported)
{
    const struct
    {
        std::uint32_t identifier;
        bool timestamps;
        std::string message;
    } cases[] = {
        {20, false,
         "Unsupported persistence compression algorithm (identifier 20 is out of range, max supported 20)"},
        {5, false,
         "Unsupported persistence compression algorithm (identifier 5 is not implemented or initialized)"},
        {1, true,
         "Unsupported persistence compression algorithm (identifier 1 is not implemented or initialized)"},
    };
    for (const auto & c : cases) {
        log_capture log;
        const bytes wire = concat({varint(c.identifier), varint(0)});
        int64_vector ints;
        timespec_vector stamps;
        const auto ec =
            c.timestamps ? decode_with<timespec_codec>(wire, stamps) : decode_with<int64_codec>(wire, ints);
        EXPECT_EQ(ec, error::unsupported) << c.identifier;
        EXPECT_THAT(log.messages(), ::testing::Contains(c.message));
    }
}

TEST(compressed_container, xor_diff_fails_as_not_implemented)
{
    log_capture log;
    double_vector out{1.0};
    EXPECT_EQ(decode_with<double_codec>(concat({varint(6), varint(1), fixed(2.0)}), out), error::unsupported);
    EXPECT_THAT(log.messages(), ::testing::Contains("Unsupported persistence compression algorithm "
                                                    "(identifier 6 is not implemented or initialized)"));
}

TEST(compressed_container, a_block_that_inflates_short_fails)
{
    const std::vector<std::int64_t> two{1, 2};
    const bytes block = v1_block<compression::v1::lz4_compressor>(bytes_of(two));
    int64_vector out;
    EXPECT_EQ(decode_with<int64_codec>(sized(1, 3, block), out), error::truncated_input);
    const bytes frame = v1_block<compression::v1::zstd_compressor>(bytes_of(two));
    EXPECT_EQ(decode_with<int64_codec>(concat({varint(3), varint(3), varint(frame.size()), frame}), out),
              error::truncated_input);
}

TEST(compressed_container, counts_beyond_what_the_block_can_hold_are_refused_before_sizing)
{
    const std::vector<std::int64_t> two{1, 2};
    const bytes lz4 = v1_block<compression::v1::lz4_compressor>(bytes_of(two));
    const bytes frame = v1_block<compression::v1::zstd_compressor>(bytes_of(two));
    const bytes delta4c = v2_block<compression::v2::delta4c_compressor>(bytes_of(two));
    const bytes cases[] = {
        sized(1, std::uint64_t{1} << 40, lz4),
        concat({varint(3), varint(1000), varint(frame.size()), frame}),
        sized(18, 1000, delta4c),
        concat({varint(0), varint(std::uint64_t{1} << 60), repeat(0, 8)}),
    };
    for (const auto & wire : cases) {
        int64_vector out{42};
        EXPECT_EQ(decode_with<int64_codec>(wire, out), error::truncated_input);
        EXPECT_EQ(out, int64_vector{42});
    }
}

// A delta4c block of either variant states its own value count; the count
// in front of it is believed only as far as the block's layout can decode
// to it from the bytes it has. A block the decompressor refuses at once (a
// filter other than 0 or 1, an unknown mode or encoding), or one of raw,
// streamvbyte or LZ4 values too few bytes long for its count, is refused
// before the vector is sized; a linear block of millions of values, as the
// writer makes, still reads.
TEST(compressed_container, a_delta4c_count_its_block_cannot_decode_to_is_refused_before_sizing)
{
    constexpr std::uint64_t millions = 2'097'108;
    const struct
    {
        const char * what;
        std::uint32_t identifier;
        bytes block;
    } cases[] = {
        {"a filter other than 0 or 1", 19, concat({{0xFD}, varint(millions), {0x02, 0x00, 0x02}})},
        {"an unknown mode", 19, concat({{0x00}, varint(millions), {0x07, 0x00, 0x00}})},
        {"an unknown encoding", 18, concat({varint(millions), {0x14, 0x09}, repeat(0, 16)})},
        {"raw values", 18, concat({varint(millions), {0x14, 0x00}, repeat(0, 64)})},
        {"streamvbyte words", 19,
         concat({{0x01, 0x04}, varint(millions), {0x14, 0x07, 0x00}, repeat(0, 64)})},
        {"an LZ4 block", 18, concat({varint(millions), {0x14, 0x05}, repeat(0, 16)})},
    };
    for (const auto & c : cases) {
        const bytes wire = sized(c.identifier, millions, c.block);
        time_offsets_vector offsets(1);
        EXPECT_EQ(decode_with<offsets_codec>(wire, offsets), error::truncated_input) << c.what;
        EXPECT_EQ(offsets.size(), 1u) << c.what;
        int64_vector values{42};
        EXPECT_EQ(decode_with<int64_codec>(wire, values), error::truncated_input) << c.what;
        EXPECT_EQ(values, int64_vector{42}) << c.what;
    }

    std::vector<std::int64_t> progression(millions);
    for (std::size_t i = 0; i < progression.size(); ++i)
        progression[i] = 1'000 * static_cast<std::int64_t>(i);
    const bytes linear = v2_block<compression::v2::delta4c_null_filter_compressor>(bytes_of(progression));
    ASSERT_LT(linear.size(), 16u);
    time_offsets_vector offsets;
    ASSERT_FALSE(decode_with<offsets_codec>(sized(19, millions, linear), offsets));
    ASSERT_EQ(offsets.size(), millions);
    EXPECT_EQ(offsets.back().count(), progression.back());
}

struct fresh_table
{
};

TEST(compressed_container, concurrent_first_use_registers_once)
{
    using codec = serialization::container_compression_codec<fresh_table, double_vector>;
    log_capture log;
    const bytes wire = concat({varint(0), varint(1), fixed(2.5)});
    std::vector<std::thread> threads;
    std::vector<double_vector> results(8);
    for (auto & result : results)
        threads.emplace_back([&] { EXPECT_FALSE(decode_with<codec>(wire, result)); });
    for (auto & thread : threads)
        thread.join();
    for (const auto & result : results)
        EXPECT_EQ(result, double_vector{2.5});
    EXPECT_THAT(log.messages(), ::testing::Not(::testing::Contains(::testing::HasSubstr("twice"))));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
