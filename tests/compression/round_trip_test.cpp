#include "codec_cases.hpp"
#include "columns.hpp"

#include "errors/serialization_error.hpp"

#include <gtest/gtest.h>

#include <random>

namespace yvo::compression::testing {
namespace YVO_FILE_ID {

// Decodes into a destination pre-filled with a marker, so that a value the
// decoder leaves alone cannot pass for a decoded one.
boost::system::error_code decode_fresh(const codec_case & codec, const bytes & encoded, column & out,
                                       std::size_t n)
{
    out.assign(n, 0x5A5A5A5A5A5A5A5A);
    return codec.decode(encoded, out.data(), 8 * n);
}

TEST(CodecRoundTrip, EmptyBlock)
{
    for (const codec_case & codec : codecs()) {
        bytes encoded;
        ASSERT_TRUE(codec.encode(nullptr, 0, encoded)) << codec.name;
        std::int64_t untouched = 99;
        EXPECT_FALSE(codec.decode(encoded, &untouched, 0)) << codec.name;
        EXPECT_EQ(untouched, 99);
    }
}

TEST(CodecRoundTrip, EveryShapeAtEveryBoundaryLength)
{
    for (const std::string & shape : shapes())
        for (const std::size_t n : boundary_lengths()) {
            const column values = make_column(shape, n);
            for (const codec_case & codec : codecs()) {
                bytes encoded;
                ASSERT_TRUE(codec.encode(values.data(), n, encoded))
                    << codec.name << " / " << shape << " / " << n;
                column decoded;
                const auto failed = decode_fresh(codec, encoded, decoded, n);
                ASSERT_FALSE(failed) << codec.name << " / " << shape << " / " << n << ": "
                                     << failed.message();
                ASSERT_EQ(decoded, values) << codec.name << " / " << shape << " / " << n;
            }
        }
}

// Every proper prefix of a block is refused with a serialization error.
TEST(CodecDamage, EveryProperPrefixFails)
{
    const std::pair<const char *, std::size_t> blocks[] = {
        {"steady timestamps", 300}, {"increasing timestamps", 300},
        {"small signed", 300},      {"runs", 1000},
        {"few distinct", 10001},    {"random", 40},
        {"sparse nulls", 700},      {"all equal", 1},
    };
    for (const auto & [shape, n] : blocks) {
        const column values = make_column(shape, n);
        for (const codec_case & codec : codecs()) {
            bytes encoded;
            ASSERT_TRUE(codec.encode(values.data(), n, encoded));
            const std::size_t stride = encoded.size() > 600 ? encoded.size() / 300 : 1;
            column decoded;
            for (std::size_t cut = 0; cut < encoded.size(); cut += cut < 64 ? 1 : stride) {
                const bytes prefix(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(cut));
                const auto failed = decode_fresh(codec, prefix, decoded, n);
                ASSERT_TRUE(failed) << codec.name << " / " << shape << " cut at " << cut << " of "
                                    << encoded.size();
                EXPECT_EQ(failed.category(), serialization::error_category()) << codec.name;
            }
        }
    }
}

// Damaged blocks decode to something or fail with a serialization error;
// under the sanitizers this also shows that nothing is read out of bounds.
TEST(CodecDamage, CorruptedBytesFailCleanly)
{
    std::mt19937 random(11);
    const std::pair<const char *, std::size_t> blocks[] = {
        {"increasing timestamps", 200}, {"runs", 600},         {"few distinct", 10000},
        {"small non-negative", 100},    {"sparse nulls", 300}, {"random", 20},
    };
    for (const auto & [shape, n] : blocks) {
        const column values = make_column(shape, n);
        for (const codec_case & codec : codecs()) {
            bytes encoded;
            ASSERT_TRUE(codec.encode(values.data(), n, encoded));
            column decoded;
            for (int trial = 0; trial < 300; ++trial) {
                bytes damaged = encoded;
                const int flips = 1 + trial % 3;
                for (int f = 0; f < flips; ++f)
                    damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
                if (const auto failed = decode_fresh(codec, damaged, decoded, n)) {
                    EXPECT_EQ(failed.category(), serialization::error_category()) << codec.name;
                }
            }
        }
    }
}

// A destination larger than the block holds would keep stale values; the
// decoders refuse it instead.
TEST(CodecDamage, DestinationLargerThanBlockFails)
{
    const column values = make_column("small signed", 100);
    for (const codec_case & codec : codecs()) {
        bytes encoded;
        ASSERT_TRUE(codec.encode(values.data(), values.size(), encoded));
        column decoded;
        EXPECT_TRUE(decode_fresh(codec, encoded, decoded, values.size() + 1)) << codec.name;
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression::testing
