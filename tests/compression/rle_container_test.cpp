#include "compression/rle.hpp"

#include "errors/serialization_error.hpp"

#include <gtest/gtest.h>
#include <streamvbyte.h>

namespace yvo::compression {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;
using serialization::error;

TEST(RleCompress, PairsOfValueAndRun)
{
    const std::uint32_t values[] = {7, 7, 7, 2, 9, 9, 9, 9, 9, 9};
    const auto words = rle_compress(values, std::size(values), 0);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (rle_words{7, 3, 2, 1, 9, 6}));
    EXPECT_TRUE(rle_compress(values, 0, 0)->empty());
}

TEST(RleCompress, LimitStopsWhileValuesRemain)
{
    const std::uint32_t values[] = {1, 2, 3, 3};
    const auto words = rle_compress(values, std::size(values), 4);
    ASSERT_FALSE(words);
    EXPECT_EQ(words.error(), (rle_words{1, 1, 2, 1}));
    EXPECT_TRUE(rle_compress(values, std::size(values), 6)); // the last pair ends the values
}

TEST(RleContainer, EncodeThenExpandRunningSums)
{
    const rle_words words{5, 3, 0, 2, 0xFFFFFFFF, 2};
    bytes out(64);
    std::uint8_t * end = out.data();
    const std::size_t written = rle_container_encode(words, end);
    ASSERT_EQ(end, out.data() + written);
    EXPECT_EQ(out[0], 6);
    out.resize(written);

    std::uint32_t values[8]{};
    std::uint32_t * at = values;
    std::size_t room = sizeof values;
    const std::uint8_t * cursor = out.data();
    std::size_t remaining = out.size();
    ASSERT_FALSE(rle_container_delta_decompress(cursor, remaining, at, room));
    EXPECT_EQ(at, values + 7);
    EXPECT_EQ(room, 4u);
    EXPECT_EQ(remaining, 0u);
    const std::uint32_t expected[] = {5, 10, 15, 15, 15, 14, 13};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), values));
}

TEST(RleContainer, OddWordCountWritesNothing)
{
    std::uint8_t out[16]{};
    std::uint8_t * end = out;
    EXPECT_EQ(rle_container_encode(rle_words{1, 2, 3}, end), 0u);
    EXPECT_EQ(end, out);
}

TEST(RleContainer, ReaderFailures)
{
    const auto read = [](bytes in, std::size_t room_values) {
        std::vector<std::uint32_t> values(room_values);
        std::uint32_t * at = values.data();
        std::size_t room = 4 * room_values;
        const std::uint8_t * cursor = in.data();
        std::size_t remaining = in.size();
        return rle_container_delta_decompress(cursor, remaining, at, room);
    };
    EXPECT_FALSE(read({0x00}, 0));
    EXPECT_EQ(read({}, 0), error::truncated_input);
    EXPECT_EQ(read({0x02}, 4), error::truncated_input);
    EXPECT_EQ(read({0x03, 0x00, 0x00}, 4), error::unexpected_byte);       // odd
    EXPECT_EQ(read({0x02, 0x05, 0x01, 0x03}, 2), error::unexpected_byte); // run of 3 in room for 2
    EXPECT_EQ(read({0x02, 0x0F, 0x01, 0x03}, 8), error::truncated_input); // 4-byte word cut
    // A huge word count behind one byte is refused before allocating.
    EXPECT_EQ(read({0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}, 4), error::truncated_input);
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression
