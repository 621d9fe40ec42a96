#include "compression/lz4.hpp"
#include "compression/swap64_lz4.hpp"
#include "compression/zstd.hpp"

#include "errors/serialization_error.hpp"
#include "serialization/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lz4.h>
#include <zstd.h>

#include <vector>

namespace yvo::compression::v1 {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;
using serialization::error;

template <typename Compressor> bytes write(const std::vector<std::uint64_t> & words)
{
    bytes out(Compressor::max_size(8 * words.size()));
    out.resize(Compressor{out}.write(words.data(), 8 * words.size()).size());
    return out;
}

// The 32-bit words inside a swap64 block.
std::vector<std::uint32_t> planes(const bytes & block, std::size_t words)
{
    std::vector<std::uint32_t> out(2 * words);
    EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char *>(block.data()),
                                  reinterpret_cast<char *>(out.data()), static_cast<int>(block.size()),
                                  static_cast<int>(8 * words)),
              static_cast<int>(8 * words));
    return out;
}

TEST(Swap64, PlanesOfOneValue)
{
    const std::vector<std::uint64_t> one{0x1122334455667788};
    EXPECT_EQ(planes(write<swap64_lz4_compressor>(one), 1),
              (std::vector<std::uint32_t>{0x11223344, 0x55667788}));
    EXPECT_EQ(planes(write<swap64_delta_lz4_compressor>(one), 1),
              (std::vector<std::uint32_t>{0x11223344, 0x55667788 - 0x11223344}));
}

TEST(Swap64, DeltasWrapAroundAndRoundTrip)
{
    const std::vector<std::uint64_t> words{0xFFFFFFFF00000000, 0x0000000100000000};
    const bytes block = write<swap64_delta_lz4_compressor>(words);
    EXPECT_EQ(planes(block, 2), (std::vector<std::uint32_t>{0xFFFFFFFF, 2, 0xFFFFFFFF, 0}));
    std::vector<std::uint64_t> back(2);
    EXPECT_FALSE(swap64_delta_lz4_decompressor{block}.read(back.data(), 16));
    EXPECT_EQ(back, words);
}

TEST(Swap64, ZeroLengthBlock)
{
    const bytes lz4_block = write<swap64_lz4_compressor>({});
    EXPECT_EQ(lz4_block, bytes{0x00});
    EXPECT_FALSE(swap64_lz4_decompressor{lz4_block}.read(nullptr, 0));
    EXPECT_FALSE(swap64_delta_lz4_decompressor{lz4_block}.read(nullptr, 0));
}

TEST(Swap64, RefusesPartialWordsAndImpossibleSizes)
{
    const bytes block = write<swap64_lz4_compressor>({1, 2});
    std::uint64_t out[4];
    EXPECT_EQ(swap64_lz4_decompressor{block}.read(out, 12), error::truncated_input);
    EXPECT_EQ(swap64_lz4_decompressor{block}.read(out, 24), error::truncated_input);
    // A block of a few bytes cannot fill a gigabyte: refused before allocating it.
    EXPECT_EQ(swap64_lz4_decompressor{block}.read(out, std::size_t{1} << 30), error::truncated_input);
}

TEST(Lz4, MaxSizeAndFailures)
{
    EXPECT_EQ(lz4_compressor::max_size(1000), 1000u + 3 + 16);
    EXPECT_EQ(lz4_compressor::max_size(0x7E000000), 0x7E000000u + 0x7E000000u / 255 + 16);
    EXPECT_EQ(lz4_compressor::max_size(0x7E000001), 0u);
    EXPECT_EQ(swap64_lz4_compressor::max_size(0x7E000001), 0u);
    EXPECT_EQ(swap64_delta_lz4_compressor::max_size(0x7E000001), 0u);

    const std::vector<std::uint64_t> words(100, 42);
    bytes tiny(3);
    EXPECT_TRUE(lz4_compressor{tiny}.write(words.data(), 800).empty());

    const bytes block = write<lz4_compressor>(words);
    std::vector<std::uint64_t> out(101);
    EXPECT_FALSE(lz4_decompressor{block}.read(out.data(), 800));
    EXPECT_EQ(lz4_decompressor{block}.read(out.data(), 808), error::truncated_input);
    EXPECT_EQ(lz4_decompressor{bytes{0xF0}}.read(out.data(), 8), error::unexpected_byte);
}

TEST(Zstd, ErrorTranslation)
{
    const std::pair<int, int> table[] = {{12, 4},  {14, 4}, {40, 4}, {16, 5}, {42, 5}, {44, 5}, {46, 5},
                                         {100, 5}, {20, 1}, {30, 1}, {64, 1}, {22, 3}, {32, 3}, {60, 3},
                                         {72, 3},  {70, 2}, {1, 6},  {10, 6}, {24, 6}, {66, 6}, {106, 6}};
    for (const auto & [zstd_code, value] : table) {
        const auto code = make_error_code_translation(zstd_code);
        EXPECT_EQ(code.value(), value) << zstd_code;
        EXPECT_EQ(code.category(), serialization::error_category());
    }
    EXPECT_FALSE(make_error_code_translation(0));
}

TEST(Zstd, WrongChecksumAndSmallDestination)
{
    const std::vector<std::uint64_t> words(64, 7);
    bytes frame(ZSTD_compressBound(512));
    ZSTD_CCtx * context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), words.data(), 512));
    ZSTD_freeCCtx(context);

    std::vector<std::uint64_t> out(65);
    EXPECT_FALSE(zstd_decompressor{frame}.read(out.data(), 512));
    {
        test::log_capture capture;
        EXPECT_EQ(zstd_decompressor{frame}.read(out.data(), 256), error::truncated_input);
        EXPECT_THAT(capture.messages(),
                    ::testing::Contains(::testing::StartsWith("ZSTD_decompress error: Destination buffer")));
    }
    // A frame that fills only part of the block asked for is refused, not
    // taken with stale bytes after it.
    EXPECT_EQ(zstd_decompressor{frame}.read(out.data(), 520), error::truncated_input);
    frame.back() ^= 0xFF;
    EXPECT_EQ(zstd_decompressor{frame}.read(out.data(), 512), error::inconsistent_result);
}

TEST(Zstd, FrameAtLevelThree)
{
    const std::vector<std::uint64_t> words{1, 2, 3, 4, 5};
    bytes expected(ZSTD_compressBound(40));
    expected.resize(ZSTD_compress(expected.data(), expected.size(), words.data(), 40, 3));
    EXPECT_EQ(write<zstd_compressor>(words), expected);
    bytes small(2);
    EXPECT_TRUE(zstd_compressor{small}.write(words.data(), 40).empty());
    EXPECT_EQ(zstd_compress(words.data(), 40, small.data(), small.size(), 3).error(), error::truncated_input);
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression::v1
