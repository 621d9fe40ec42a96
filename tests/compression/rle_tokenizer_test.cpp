#include "compression/delta4c_rle_tokenizer.hpp"

#include "compression/zstd.hpp"
#include "errors/serialization_error.hpp"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>

namespace yvo::compression {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;
using serialization::error;

bytes compress(const std::vector<std::int64_t> & values, unsigned bits)
{
    bytes out(multi_delta_rle_compress_max_size(8 * values.size()));
    std::uint8_t * cursor = out.data();
    const std::size_t written =
        multi_delta_rle_compress(values.data(), values.size(), bits, cursor, out.size());
    EXPECT_EQ(cursor, out.data() + written);
    out.resize(written);
    return out;
}

boost::system::error_code decompress(const bytes & stream, std::vector<std::int64_t> & out)
{
    const std::uint8_t * cursor = stream.data();
    std::size_t remaining = stream.size();
    return multi_delta_rle_decompress(out.data(), out.size(), cursor, remaining, {});
}

TEST(MultiDeltaRle, OneAndTwoValues)
{
    EXPECT_EQ(compress({-3}, 8), (bytes{0x03, 0x05}));
    EXPECT_EQ(compress({10, 7}, 8), (bytes{0x03, 0x14, 0x05}));
}

TEST(MultiDeltaRle, DifferenceTokens)
{
    // Differences d, d, d, g, d, d with d = 1000 and g = 1001.
    const std::vector<std::int64_t> values{10, 1010, 2010, 3010, 4011, 5011, 6011};
    const bytes stream = compress(values, 14);
    EXPECT_EQ(stream, (bytes{0x03, 0x14, 0xD0, 0x0F,                         // kind, first, second
                             0x03, 0x0B, 0xD0, 0x0F, 0xD2, 0x0F, 0xD0, 0x0F, // token values
                             0x03, 0x02, 0x02, 0x01, 0x02}));                // run lengths
    std::vector<std::int64_t> decoded(values.size());
    EXPECT_FALSE(decompress(stream, decoded));
    EXPECT_EQ(decoded, values);
}

TEST(MultiDeltaRle, GrowingDifferencesGiveOneSecondOrderToken)
{
    const std::vector<std::int64_t> values{0, 3, 9, 18, 30, 45};
    const bytes stream = compress(values, 8);
    EXPECT_EQ(stream, (bytes{0x04, 0x00, 0x06, 0x01, 0x03, 0x06, 0x01, 0x03, 0x04}));
    std::vector<std::int64_t> decoded(values.size());
    EXPECT_FALSE(decompress(stream, decoded));
    EXPECT_EQ(decoded, values);
}

TEST(MultiDeltaRle, NotWorthItWritesNothing)
{
    std::vector<std::int64_t> values(100);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int64_t>(i * i * i * 7919 % 1000003);
    EXPECT_TRUE(compress(values, 20).empty());
}

TEST(MultiDeltaRle, TrivialListsAreCountAndTag)
{
    const rle_tokenizer::value_list zeros(5, 0);
    const rle_tokenizer::count_list ones(5, 1);
    std::uint8_t out[32];
    EXPECT_EQ(rle_tokenizer::encode(zeros, 0, 0, out, sizeof out), 2u);
    EXPECT_EQ((bytes{out, out + 2}), (bytes{0x05, 0x00}));
    EXPECT_EQ(rle_tokenizer::encode(ones, 1, 1, out, sizeof out), 2u);
    EXPECT_EQ((bytes{out, out + 2}), (bytes{0x05, 0x01}));
}

TEST(MultiDeltaRle, NineElementsSwitchListsToZstd)
{
    std::uint8_t out[256];
    rle_tokenizer::value_list eight{1, 2, 3, 4, 5, 6, 7, 300};
    auto written = rle_tokenizer::encode(eight, 9, 0, out, sizeof out);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 2 + 7 + 2u);
    EXPECT_EQ(out[1], 9);

    rle_tokenizer::value_list nine{1, 2, 3, 4, 5, 6, 7, 8, 300};
    written = rle_tokenizer::encode(nine, 9, 0, out, sizeof out);
    ASSERT_TRUE(written);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 0x89);
    EXPECT_EQ(out[2], 0x00);
    std::uint32_t frame = 0;
    std::memcpy(&frame, out + 3, 4);
    EXPECT_EQ(*written, 7 + frame);
    std::uint64_t raw[9];
    ASSERT_EQ(zstd_decompress(out + 7, frame, raw, sizeof raw).value_or(0), sizeof raw);
    EXPECT_TRUE(std::equal(nine.begin(), nine.end(), raw));

    const std::uint8_t * cursor = out;
    std::size_t remaining = *written;
    rle_tokenizer::value_list back;
    EXPECT_FALSE(rle_tokenizer::decode(cursor, remaining, 0, back, 100));
    EXPECT_EQ(back, nine);
    EXPECT_EQ(remaining, 0u);
}

TEST(MultiDeltaRle, ListReaderFailures)
{
    const auto decode = [](bytes in, std::size_t max = 100) {
        const std::uint8_t * cursor = in.data();
        std::size_t remaining = in.size();
        rle_tokenizer::value_list list;
        return rle_tokenizer::decode(cursor, remaining, 0, list, max);
    };
    EXPECT_EQ(decode({}), error::truncated_input);
    EXPECT_EQ(decode({0x09}), error::truncated_input);
    EXPECT_EQ(decode({0x09, 0x85}), error::truncated_input);
    EXPECT_EQ(decode({0x09, 0x85, 0x06, 1, 0, 0, 0, 0}), error::unsupported);
    EXPECT_EQ(decode({0x09, 0x85, 0x00, 0, 0, 0, 0}), error::truncated_input);          // S = 0
    EXPECT_EQ(decode({0x09, 0x85, 0x00, 5, 0, 0, 0, 1}), error::truncated_input);       // S past the end
    EXPECT_EQ(decode({0x02, 0x05, 0x01}), error::truncated_input);                      // one of two varints
    EXPECT_EQ(decode({0x09, 0x05, 0x02, 0, 0, 0, 0xFF, 0xFF}), error::unexpected_byte); // bad LZ4 list
    // A count beyond what the block can use is refused before allocating.
    EXPECT_EQ(decode({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}, 1000), error::too_large);
    EXPECT_FALSE(decode({0x09, 0x00}));
}

TEST(MultiDeltaRle, LegacyLz4ListsAreRead)
{
    std::uint32_t raw[9] = {1, 1, 2, 1, 3, 1, 1, 1, 4};
    bytes in{0x09, 0x03};
    std::uint8_t block[64];
    const int length = LZ4_compress_default(reinterpret_cast<const char *>(raw),
                                            reinterpret_cast<char *>(block), sizeof raw, sizeof block);
    ASSERT_GT(length, 0);
    const auto size = static_cast<std::uint32_t>(length);
    in.insert(in.end(), reinterpret_cast<const std::uint8_t *>(&size),
              reinterpret_cast<const std::uint8_t *>(&size) + 4);
    in.insert(in.end(), block, block + length);
    const std::uint8_t * cursor = in.data();
    std::size_t remaining = in.size();
    rle_tokenizer::count_list list;
    EXPECT_FALSE(rle_tokenizer::decode(cursor, remaining, 1, list, 9));
    EXPECT_TRUE(std::equal(list.begin(), list.end(), raw));
}

TEST(MultiDeltaRle, StreamReaderFailures)
{
    std::vector<std::int64_t> dst(5);
    const auto read = [&](bytes stream) { return decompress(stream, dst); };
    EXPECT_EQ(read({}), error::truncated_input);
    EXPECT_EQ(read({0x05, 0x00}), error::unexpected_byte);
    EXPECT_EQ(read({0x03}), error::truncated_input);
    EXPECT_EQ(read({0x03, 0x00}), error::truncated_input);
    // Tokens: one value, run lengths 4 > 3 values missing.
    EXPECT_EQ(read({0x03, 0x00, 0x02, 0x01, 0x01, 0x02, 0x01, 0x03, 0x04}), error::too_large);
    // A run length of 0.
    EXPECT_EQ(read({0x03, 0x00, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x00}), error::unexpected_byte);
    // Lists of different lengths.
    EXPECT_EQ(read({0x03, 0x00, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01}), error::unexpected_byte);
    // Tokens covering 2 of the 3 values left.
    EXPECT_EQ(read({0x03, 0x00, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02}), error::truncated_input);
    EXPECT_FALSE(read({0x03, 0x00, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x03}));
    EXPECT_EQ(dst, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));

    std::int64_t none[1];
    const bytes one{0x03, 0x00};
    const std::uint8_t * cursor = one.data();
    std::size_t remaining = one.size();
    EXPECT_EQ(multi_delta_rle_decompress(none, 0, cursor, remaining, {}), error::too_large);
}

TEST(MultiDeltaRle, DictionaryMapsDecodedIndices)
{
    const std::int64_t entries[] = {-5, 50};
    std::vector<std::int64_t> dst(4);
    bytes stream{0x03, 0x00, 0x02, 0x01, 0x00, 0x01, 0x02, 0x02};
    const std::uint8_t * cursor = stream.data();
    std::size_t remaining = stream.size();
    EXPECT_FALSE(multi_delta_rle_decompress(dst.data(), 4, cursor, remaining, entries));
    EXPECT_EQ(dst, (std::vector<std::int64_t>{-5, 50, 50, 50}));
    stream[2] = 0x04; // second value 2: past the two entries
    cursor = stream.data();
    remaining = stream.size();
    EXPECT_EQ(multi_delta_rle_decompress(dst.data(), 4, cursor, remaining, entries), error::unexpected_byte);
}

TEST(MultiDeltaRle, MaxSize)
{
    EXPECT_EQ(multi_delta_rle_compress_max_size(0), 213u);
    EXPECT_EQ(multi_delta_rle_compress_max_size(64), 213u);
    EXPECT_EQ(multi_delta_rle_compress_max_size(65), 309u);
    EXPECT_EQ(multi_delta_rle_compress_max_size(0xFF00FF00FF00FF00), 53u);
}

TEST(MultiDeltaRle, ThirtyTwoBitInputZeroExtends)
{
    const std::vector<std::uint32_t> codes{0xFFFFFFFF, 0, 0, 0, 1, 1, 1, 1};
    bytes out(256);
    std::uint8_t * cursor = out.data();
    const std::size_t written = multi_delta_rle_compress(codes.data(), codes.size(), 32, cursor, out.size());
    ASSERT_GT(written, 0u);
    out.resize(written);
    std::vector<std::int64_t> decoded(codes.size());
    EXPECT_FALSE(decompress(out, decoded));
    EXPECT_TRUE(std::equal(codes.begin(), codes.end(), decoded.begin()));
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression
