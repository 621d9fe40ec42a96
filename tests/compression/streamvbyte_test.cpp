#include "compression/streamvbyte.hpp"

#include <gtest/gtest.h>
#include <streamvbyte.h>

#include <random>
#include <vector>

namespace yvo::compression {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;

TEST(Streamvbyte, Int64WriterMatchesTheLibraryAcrossChunks)
{
    std::mt19937_64 random(9);
    for (const std::size_t n : {0u, 1u, 3u, 4u, 5u, 255u, 256u, 257u, 1000u, 1027u}) {
        std::vector<std::int64_t> values(n);
        for (auto & v : values)
            v = static_cast<std::int64_t>(random()) >> (random() % 64);
        for (const auto encoding :
             {streamvbyte_int64_encoding::low_bits, streamvbyte_int64_encoding::zigzag}) {
            std::vector<std::uint32_t> words(n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(values[i]));
                words[i] =
                    encoding == streamvbyte_int64_encoding::zigzag
                        ? (static_cast<std::uint32_t>(low) << 1) ^ static_cast<std::uint32_t>(low >> 31)
                        : static_cast<std::uint32_t>(low);
            }
            bytes expected(streamvbyte_max_compressedbytes(static_cast<std::uint32_t>(n)));
            expected.resize(streamvbyte_encode(words.data(), static_cast<std::uint32_t>(n), expected.data()));
            bytes ours(streamvbyte_encode_room(n));
            ours.resize(detail::streamvbyte_encode_int64(values.data(), n, ours.data(), encoding));
            EXPECT_EQ(ours, expected) << n;
            EXPECT_TRUE(streamvbyte_validate_stream(ours.data(), ours.size(), n));
            if (!ours.empty()) {
                EXPECT_FALSE(streamvbyte_validate_stream(ours.data(), ours.size() - 1, n));
                EXPECT_FALSE(streamvbyte_validate_stream(ours.data(), ours.size(), n + 1));
            }
        }
    }
}

TEST(Streamvbyte, ZeroOneTwoFourLength)
{
    const std::uint32_t words[] = {0, 1, 300, 70000, 0};
    bytes stream(32);
    stream.resize(streamvbyte_encode_0124(words, 5, stream.data()));
    EXPECT_EQ(streamvbyte_0124_stream_length(stream.data(), stream.size(), 5), stream.size());
    EXPECT_FALSE(streamvbyte_0124_stream_length(stream.data(), stream.size() - 1, 5));
    EXPECT_FALSE(streamvbyte_0124_stream_length(stream.data(), 1, 5));
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression
