#include "compression/compressor.hpp"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <string>

namespace yvo::compression {
namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;

bytes legacy_header(std::uint32_t size)
{
    bytes blob{0x42, 0x42, 0, 0, 0, 0};
    std::memcpy(blob.data() + 2, &size, 4);
    return blob;
}

bytes compressible(std::size_t n)
{
    bytes text(n);
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<std::uint8_t>('a' + i % 3);
    return text;
}

data_decompressor inflate(const bytes & blob)
{
    data_decompressor d{slice{blob.data(), blob.size()}, {}, {}};
    d.uncompress();
    return d;
}

TEST(LegacyBlob, CompressThenInflate)
{
    const bytes content = compressible(1000);
    obsolete::data_compressor c{slice{content.data(), content.size()}, {}, 1, {}};
    c.compress();
    ASSERT_TRUE(c.storage);
    const bytes blob(c.output.begin(), c.output.end());
    EXPECT_EQ((bytes{blob.begin(), blob.begin() + 6}), legacy_header(1000));
    char expected[1100];
    const int length =
        LZ4_compress_default(reinterpret_cast<const char *>(content.data()), expected, 1000, 1100);
    EXPECT_EQ((bytes{blob.begin() + 6, blob.end()}), (bytes{expected, expected + length}));

    EXPECT_EQ(data_decompressor::get_expanded_size(slice{blob.data(), blob.size()}), 1000u);
    const data_decompressor d = inflate(blob);
    ASSERT_TRUE(d.storage);
    EXPECT_EQ((bytes{d.output.begin(), d.output.end()}), content);
}

TEST(LegacyBlob, SizeThresholdsAndDisabledCompression)
{
    const bytes small = compressible(63);
    obsolete::data_compressor c{slice{small.data(), small.size()}, {}, 1, {}};
    c.compress();
    EXPECT_EQ(c.output.data(), small.data());
    EXPECT_FALSE(c.storage);

    const bytes enough = compressible(64);
    c = {slice{enough.data(), enough.size()}, {}, 1, {}};
    c.compress();
    EXPECT_LT(c.output.size(), 64u);
    EXPECT_TRUE(c.storage);

    c = {slice{enough.data(), enough.size()}, {}, 0, {}};
    c.compress();
    EXPECT_EQ(c.output.data(), enough.data());

    bytes incompressible(100);
    for (std::size_t i = 0; i < incompressible.size(); ++i)
        incompressible[i] = static_cast<std::uint8_t>(i * 37 + i * i);
    c = {slice{incompressible.data(), incompressible.size()}, {}, 1, {}};
    c.compress();
    EXPECT_EQ(c.output.data(), incompressible.data());
    EXPECT_FALSE(c.storage);
}

TEST(LegacyBlob, RawBlobsComeBackUnchanged)
{
    const bytes cases[] = {
        {},
        {0x42, 0x42, 1, 0, 0},                 // 5 bytes
        legacy_header(10),                     // 6 bytes: an empty LZ4 block
        legacy_header(0),                      // size 0
        legacy_header(0x7E000000),             // size out of range
        legacy_header(0x80000001),             // top bit set
        {0x41, 0x42, 10, 0, 0, 0, 0xA0, 1, 2}, // no magic
    };
    for (const bytes & blob : cases) {
        const data_decompressor d = inflate(blob);
        EXPECT_EQ(d.output.data(), blob.data());
        EXPECT_EQ(d.output.size(), blob.size());
        EXPECT_FALSE(d.storage);
    }
    EXPECT_EQ(data_decompressor::get_expanded_size(slice{legacy_header(0).data(), 6}), 6u);
    const bytes huge = legacy_header(0x7E000000);
    EXPECT_EQ(data_decompressor::get_expanded_size(slice{huge.data(), huge.size()}), 6u);
    const bytes top = legacy_header(0x7DFFFFFF);
    EXPECT_EQ(data_decompressor::get_expanded_size(slice{top.data(), top.size()}), 0x7DFFFFFFu);
}

TEST(LegacyBlob, BlockThatDoesNotInflateToTheSizeStaysRaw)
{
    bytes blob = legacy_header(5);
    const bytes block{0x30, 'a', 'b', 'c'}; // three literals, not five
    blob.insert(blob.end(), block.begin(), block.end());
    const data_decompressor d = inflate(blob);
    EXPECT_EQ(d.output.data(), blob.data());
    EXPECT_FALSE(d.storage);

    // A size the block cannot possibly reach is not even allocated for.
    bytes tall = legacy_header(0x7DFFFFFF);
    tall.push_back(0x00);
    EXPECT_EQ(inflate(tall).output.data(), tall.data());
}

TEST(BufferComparisons, EqualAndLess)
{
    const std::string ab = "ab", abc = "abc", abd = "abd";
    const slice s_ab{ab}, s_abc{abc}, s_abd{abd};
    EXPECT_FALSE(kernel::detail::buffer_less(s_ab, s_abc));
    EXPECT_FALSE(kernel::detail::buffer_less(s_abc, s_ab));
    EXPECT_TRUE(kernel::detail::buffer_less(s_abc, s_abd));
    EXPECT_FALSE(kernel::detail::buffer_less(s_abd, s_abc));
    EXPECT_FALSE(kernel::detail::buffer_equal(s_ab, s_abc));
    EXPECT_TRUE(kernel::detail::buffer_equal(s_abc, slice{std::string("abc")}));
    EXPECT_TRUE(kernel::detail::buffer_equal({}, {}));
    EXPECT_FALSE(kernel::detail::buffer_less({}, s_ab));
}

TEST(BufferComparisons, DecompressedEqual)
{
    const bytes content = compressible(500);
    obsolete::data_compressor c{slice{content.data(), content.size()}, {}, 1, {}};
    c.compress();
    const slice raw{content.data(), content.size()};
    EXPECT_TRUE(kernel::detail::decompressed_equal(raw, c.output));
    EXPECT_TRUE(kernel::detail::decompressed_equal(c.output, raw));
    bytes other = content;
    other.back() = 'z';
    EXPECT_FALSE(kernel::detail::decompressed_equal(slice{other.data(), other.size()}, c.output));
    EXPECT_FALSE(kernel::detail::decompressed_equal(slice{content.data(), 499}, c.output));
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression
