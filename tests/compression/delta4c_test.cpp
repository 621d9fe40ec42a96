#include "compression/delta4c.hpp"

#include "columns.hpp"
#include "compression/varint.hpp"
#include "errors/serialization_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

namespace yvo::compression::v2 {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;
using boost::system::error_code;
using serialization::error;
using testing::column;
using testing::null_int64;

template <typename Compressor> bytes encode(const column & values)
{
    bytes out(Compressor::max_size(8 * values.size()));
    std::span<std::uint8_t> dst{out};
    EXPECT_FALSE(Compressor::write(values.data(), 8 * values.size(), dst));
    return {dst.begin(), dst.end()};
}

bytes encode_plain(const column & values)
{
    return encode<delta4c_compressor>(values);
}

column decode_plain(const bytes & block, std::size_t n)
{
    column out(n);
    EXPECT_FALSE(delta4c_decompressor::read(block, out.data(), 8 * n));
    return out;
}

// Offset of the byte after the count varint.
std::size_t after_count(const bytes & block)
{
    std::size_t i = 0;
    while (block[i] & 0x80)
        ++i;
    return i + 1;
}

TEST(Delta4c, LinearBlocks)
{
    EXPECT_EQ(encode_plain({-3}), (bytes{0x01, 0x02, 0x05, 0x00}));
    EXPECT_EQ(encode_plain({10, 7}), (bytes{0x02, 0x02, 0x14, 0x05}));
    EXPECT_EQ(encode_plain(column(5, 1000)), (bytes{0x05, 0x02, 0xD0, 0x0F, 0x00}));
    // Steps wrap in 64 bits.
    const column wrapping{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::min() + 1};
    EXPECT_EQ(encode_plain(wrapping)[1], 0x02);
    EXPECT_EQ(decode_plain(encode_plain(wrapping), 3), wrapping);
}

TEST(Delta4c, NonNegativeWordsUseStreamvbyteWithoutZigzag)
{
    const column values{5, 1, 300, 2, 70000, 3, 9, 4};
    EXPECT_EQ(encode_plain(values), (bytes{0x08, 0x14, 0x07, 0x00, 0x10, 0x02, 0x05, 0x01, 0x2C, 0x01, 0x02,
                                           0x70, 0x11, 0x01, 0x03, 0x09, 0x04}));
}

TEST(Delta4c, SignedWordsUseZigzaggedStreamvbyte)
{
    const column values{5, -1, 300, 2, 70000, 3, 9, 4};
    EXPECT_EQ(encode_plain(values), (bytes{0x08, 0x14, 0x07, 0x80, 0x10, 0x02, 0x0A, 0x01, 0x58, 0x02, 0x04,
                                           0xE0, 0x22, 0x02, 0x06, 0x12, 0x08}));
    const column extremes{std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max(),
                          0,
                          1,
                          -7,
                          100,
                          -100,
                          5};
    const bytes block = encode_plain(extremes);
    EXPECT_EQ(block[2], 0x07);
    EXPECT_EQ(block[3], 0x80);
    EXPECT_EQ(decode_plain(block, extremes.size()), extremes);
}

TEST(Delta4c, WideOrShortBlocksGoToLz4OrRaw)
{
    // Seven scattered small values skip streamvbyte; their zero bytes shrink with LZ4.
    const column seven{1, 5, 2, 8, 3, 9, 4};
    bytes block = encode_plain(seven);
    EXPECT_EQ((bytes{block.begin(), block.begin() + 3}), (bytes{0x07, 0x14, 0x05}));
    EXPECT_EQ(decode_plain(block, seven.size()), seven);

    // Seven random values do not shrink: raw.
    const column seven_random = testing::make_column("random", 7);
    block = encode_plain(seven_random);
    ASSERT_EQ(block.size(), 3 + 56u);
    EXPECT_EQ((bytes{block.begin(), block.begin() + 3}), (bytes{0x07, 0x14, 0x00}));
    EXPECT_EQ(std::memcmp(block.data() + 3, seven_random.data(), 56), 0);

    // 34-bit values of a few kinds in random order compress with LZ4.
    std::mt19937 random(1);
    column wide(64);
    for (auto & v : wide)
        v = (std::int64_t{1} << 33) + static_cast<std::int64_t>(random() % 4) * 77;
    block = encode_plain(wide);
    EXPECT_EQ(block[after_count(block)], 0x14);
    EXPECT_EQ(block[after_count(block) + 1], 0x05);
    EXPECT_EQ(decode_plain(block, wide.size()), wide);

    // 33-bit random values do not shrink: raw.
    const column random_wide = testing::make_column("random", 64);
    block = encode_plain(random_wide);
    EXPECT_EQ(block.size(), 1 + 2 + 8 * 64u);
    EXPECT_EQ(block[2], 0x00);
}

TEST(Delta4c, DictionaryRanksEntriesByFrequency)
{
    std::mt19937 random(3);
    column values;
    values.insert(values.end(), 5000, -9);
    values.insert(values.end(), 3000, 1'000'000'000'000);
    values.insert(values.end(), 2000, 77);
    std::shuffle(values.begin(), values.end(), random);
    const bytes block = encode_plain(values);
    ASSERT_EQ(block.size() > 12, true);
    EXPECT_EQ((bytes{block[0], block[1]}), (bytes{0x90, 0x4E})); // 10,000
    EXPECT_EQ(block[2], 0x15);
    EXPECT_EQ(block[3], 0x03); // D
    std::uint32_t stream = 0;
    std::memcpy(&stream, &block[4], 4);
    // Six words, each the low or high half of zigzag(entry): 2 control bytes,
    // then 1 + 1 bytes for -9, 4 + 2 for 10^12 and 1 + 1 for 77.
    ASSERT_EQ(stream, 2u + 10u);
    const std::uint8_t * words = &block[8];
    EXPECT_EQ(words[2], 0x11); // zigzag(-9) = 17, low half
    EXPECT_EQ(words[3], 0x00); // high half
    const std::uint8_t encoding = block[8 + stream];
    EXPECT_TRUE(encoding == 0x07 || encoding == 0x03 || encoding == 0x04);
    EXPECT_EQ(decode_plain(block, values.size()), values);
}

TEST(Delta4c, DictionaryDroppedWhenTooManyDistinctValues)
{
    // The samples see five values; the tail holds 300 more.
    std::mt19937 random(5);
    column values(9700);
    for (auto & v : values)
        v = static_cast<std::int64_t>(random() % 5) * 3;
    for (int i = 0; i < 300; ++i)
        values.push_back(1000 + i);
    const bytes block = encode_plain(values);
    EXPECT_EQ(block[after_count(block)], 0x14);
    EXPECT_EQ(decode_plain(block, values.size()), values);
}

TEST(Delta4c, RunFriendlyBlocksUseMultiDelta)
{
    const column values = testing::make_column("runs", 5000);
    const bytes block = encode_plain(values);
    EXPECT_EQ(block[after_count(block)], 0x14);
    EXPECT_EQ(block[after_count(block) + 1], 0x03);
    EXPECT_LT(block.size(), 200u);
    EXPECT_EQ(decode_plain(block, values.size()), values);
}

TEST(Delta4c, DestinationRoom)
{
    const column values = testing::make_column("random", 16);
    bytes out(9);
    std::span<std::uint8_t> dst{out};
    EXPECT_EQ(delta4c_compressor::write(values.data(), 128, dst), error::too_large);
    EXPECT_EQ(dst.size(), 9u); // unchanged on failure
    // The raw fallback needs length + 12 bytes.
    out.assign(128 + 12, 0);
    dst = out;
    EXPECT_FALSE(delta4c_compressor::write(values.data(), 128, dst));
    out.assign(128 + 11, 0);
    dst = out;
    EXPECT_EQ(delta4c_compressor::write(values.data(), 128, dst), error::too_large);
}

TEST(Delta4c, ReaderFailures)
{
    std::int64_t dst[4]{};
    const auto read = [&](bytes block, std::size_t length) {
        return delta4c_decompressor::read(block, dst, length);
    };
    EXPECT_FALSE(read({}, 0));
    EXPECT_EQ(read({}, 8), error::truncated_input);
    EXPECT_EQ(read({0x00, 0x02, 0x00, 0x00}, 8), error::unexpected_byte);    // N = 0
    EXPECT_EQ(read({0x03, 0x02, 0x00, 0x00}, 16), error::too_large);         // room for 2 of 3
    EXPECT_EQ(read({0x01, 0x02, 0x00, 0x00}, 16), error::truncated_input);   // 1 value for 2 slots
    EXPECT_EQ(read({0x01, 0x09, 0x00, 0x00}, 8), error::unsupported);        // mode
    EXPECT_EQ(read({0x01, 0x14}, 8), error::truncated_input);                // no encoding byte
    EXPECT_EQ(read({0x01, 0x14, 0x06}, 8), error::unsupported);              // encoding
    EXPECT_EQ(read({0x01, 0x02, 0x04}, 8), error::truncated_input);          // no step
    EXPECT_EQ(read({0x01, 0x02, 0x84}, 8), error::truncated_input);          // cut varint
    EXPECT_EQ(read({0x01, 0x14, 0x00, 1, 2, 3}, 8), error::truncated_input); // raw short
    EXPECT_EQ(read({0x01, 0x14, 0x05}, 8), error::truncated_input);          // LZ4 without bytes
    EXPECT_EQ(read({0x01, 0x14, 0x05, 0xFF}, 8), error::unexpected_byte);    // bad LZ4 block
    EXPECT_EQ(read({0x01, 0x14, 0x07}, 8), error::truncated_input);          // no sign flag
    EXPECT_EQ(read({0x01, 0x14, 0x07, 0x00, 0x00, 0x05, 0x06}, 8), error::unexpected_byte); // trailing byte
    // A huge entry count behind a tiny stream is refused before allocating.
    EXPECT_EQ(read({0x01, 0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x02, 0, 0, 0, 0, 0, 0x07}, 8),
              error::unexpected_byte);
    EXPECT_EQ(read({0x01, 0x15, 0x01, 0x02, 0x00}, 8), error::truncated_input); // short stream length
}

TEST(Delta4c, DictionaryIndexOutOfRangeFails)
{
    // N = 2, D = 2 (entries 5 and 6), encoding 7 with words 0 and 2.
    const bytes block{0x02, 0x15, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A,
                      0x00, 0x0C, 0x00, 0x07, 0x80, 0x00, 0x00, 0x02};
    std::int64_t dst[2]{};
    EXPECT_EQ(delta4c_decompressor::read(block, dst, 16), error::unexpected_byte);
    bytes fine = block;
    fine.back() = 0x01;
    EXPECT_FALSE(delta4c_decompressor::read(fine, dst, 16));
    EXPECT_EQ(dst[0], 5);
    EXPECT_EQ(dst[1], 6);
}

TEST(Delta4cNullFilter, SubstituteWhenNullsAreFrequent)
{
    column values(100);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int64_t>(i * i % 1000);
    values[10] = values[50] = null_int64;
    bytes block = encode<delta4c_null_filter_compressor>(values);
    const std::int64_t largest = *std::max_element(values.begin(), values.end());
    ASSERT_EQ(block[0], 0x01);
    std::uint8_t expected[10];
    const std::size_t s =
        compression::detail::write_varint(expected, compression::detail::zigzag(largest + 1));
    EXPECT_EQ((bytes{block.begin() + 1, block.begin() + 1 + static_cast<std::ptrdiff_t>(s)}),
              (bytes{expected, expected + s}));
    column decoded(values.size());
    EXPECT_FALSE(delta4c_null_filter_decompressor::read(block, decoded.data(), 800));
    EXPECT_EQ(decoded, values);

    values[50] = 7; // one null in 100 is not more than 100 / 64
    block = encode<delta4c_null_filter_compressor>(values);
    EXPECT_EQ(block[0], 0x00);
}

TEST(Delta4cNullFilter, KeepsNullsAsValuesWhenNoSubstituteExists)
{
    column with_max(100, 3);
    with_max[0] = std::numeric_limits<std::int64_t>::max();
    with_max[1] = with_max[2] = with_max[3] = null_int64;
    EXPECT_EQ(encode<delta4c_null_filter_compressor>(with_max)[0], 0x00);

    const column all_null(50, null_int64);
    const bytes block = encode<delta4c_null_filter_compressor>(all_null);
    EXPECT_EQ(block,
              (bytes{0x00, 0x32, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}));
}

TEST(Delta4cNullFilter, ReaderFailures)
{
    std::int64_t dst[1]{};
    const auto read = [&](bytes block) { return delta4c_null_filter_decompressor::read(block, dst, 8); };
    EXPECT_EQ(read({}), error::truncated_input);
    EXPECT_EQ(read({0x02, 0x01, 0x02, 0x00, 0x00}), error::unsupported);
    EXPECT_EQ(read({0x01, 0x04}), error::truncated_input);
    EXPECT_EQ(read({0x01}), error::truncated_input);
    EXPECT_EQ(read({0x01, 0x04, 0x01, 0x02, 0x04, 0x00}), error_code{});
    EXPECT_EQ(dst[0], null_int64);
    EXPECT_EQ(read({0x00, 0x01, 0x02, 0x04, 0x00}), error_code{});
    EXPECT_EQ(dst[0], 2);
}

TEST(Delta4cNullFilter, ZeroLengthAndSmallDestination)
{
    const column values{1, 2};
    bytes out(11);
    std::span<std::uint8_t> dst{out};
    EXPECT_EQ(delta4c_null_filter_compressor::write(values.data(), 16, dst), error::too_large);
    EXPECT_FALSE(delta4c_null_filter_compressor::write(values.data(), 0, dst));
    EXPECT_TRUE(dst.empty());
}

TEST(Delta4c, MaxSizes)
{
    EXPECT_EQ(delta4c_compressor::max_size(64), 213u + 2573u);
    EXPECT_EQ(delta4c_null_filter_compressor::max_size(64), 213u + 2573u + 84504u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression::v2
