// A zstd frame may declare any content size in its header; a stored column
// must not size its vector from that declaration beyond what the frame's
// blocks can actually produce.
#include "compression/zstd.hpp"
#include "errors/serialization_error.hpp"
#include "serialization/persisted_column_decoder.hpp"
#include "support/largest_allocation.hpp"
#include "support/lying_zstd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvo::compression {
namespace YVO_FILE_ID {

using yvo::test::allocation_record;
using yvo::test::counting_allocator;
using yvo::test::one_mebibyte;

using counted_vector = std::vector<std::int64_t, counting_allocator<std::int64_t>>;

void leb128(std::vector<std::uint8_t> & out, std::uint64_t value)
{
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(value != 0 ? byte | 0x80 : byte);
    } while (value != 0);
}

// A single-segment frame declaring `declared` bytes of content (4-byte size
// field), holding one empty raw block that ends it.
std::vector<std::uint8_t> lying_frame(std::uint32_t declared)
{
    std::vector<std::uint8_t> frame{0x28, 0xB5, 0x2F, 0xFD, 0xA0};
    for (int k = 0; k < 4; ++k)
        frame.push_back(static_cast<std::uint8_t>(declared >> (8 * k)));
    frame.insert(frame.end(), {0x01, 0x00, 0x00});
    return frame;
}

// Identifier 3 (zstd), the element count, the frame's LEB128 length, the frame.
std::vector<std::uint8_t> stored_column(std::uint64_t count, const std::vector<std::uint8_t> & frame)
{
    std::vector<std::uint8_t> wire;
    leb128(wire, 3);
    leb128(wire, count);
    leb128(wire, frame.size());
    wire.insert(wire.end(), frame.begin(), frame.end());
    return wire;
}

TEST(ZstdDeclaredSize, BoundIsWhatTheBlocksCanHold)
{
    const auto frame = lying_frame(128u << 20);
    // 12 bytes: at most four block headers of 128 KiB each.
    EXPECT_EQ(zstd_decoded_bound(frame), 4u * (128u << 10));
    EXPECT_EQ(zstd_decoded_bound(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}), 0u);

    // A real frame's own size stays the bound when it is the smaller one.
    std::vector<std::int64_t> words(64, 7);
    std::vector<std::uint8_t> area(zstd_bound(words.size() * 8));
    const auto written = zstd_compress(words.data(), words.size() * 8, area.data(), area.size(), zstd_level);
    ASSERT_TRUE(written);
    EXPECT_EQ(zstd_decoded_bound({area.data(), *written}), words.size() * 8);
}

// The count is refused before the vector is sized for it.
void expect_refused_unsized(const decompression_dispatcher<counted_vector> & table,
                            const std::vector<std::uint8_t> & wire)
{
    allocation_record::largest = 0;
    counted_vector target;
    serialization::read_view input{wire.data(), wire.size()};
    EXPECT_EQ(decode_stored_vector(table, input, target), serialization::error::truncated_input);
    EXPECT_TRUE(target.empty());
    EXPECT_LT(allocation_record::largest.load(), one_mebibyte);
}

TEST(ZstdDeclaredSize, StoredColumnRefusesCountsTheFrameCannotHold)
{
    decompression_dispatcher<counted_vector> table;
    ASSERT_FALSE(register_decoders(table));

    // 128 MiB declared, then 2^31 elements (16 GiB) as the count; in the
    // 12-byte frame and in the reviewed 16-byte one (with the count 2^31,
    // the review's 23 bytes).
    EXPECT_EQ(yvo::test::lying_zstd_column(std::uint64_t{1} << 31).size(), 23u);
    for (const std::uint64_t count : {std::uint64_t{16} << 20, std::uint64_t{1} << 31}) {
        SCOPED_TRACE(count);
        expect_refused_unsized(table,
                               stored_column(count, lying_frame(static_cast<std::uint32_t>(
                                                        std::min<std::uint64_t>(count * 8, 0xFFFFFFFFu)))));
        expect_refused_unsized(table, yvo::test::lying_zstd_column(count));
    }
}

TEST(ZstdDeclaredSize, CountWithinTheBoundStillFailsCleanly)
{
    decompression_dispatcher<counted_vector> table;
    ASSERT_FALSE(register_decoders(table));
    // 1000 elements fit what four blocks could hold, but the one block is empty.
    const auto wire = stored_column(1000, lying_frame(8000));
    allocation_record::largest = 0;
    counted_vector target;
    serialization::read_view input{wire.data(), wire.size()};
    EXPECT_TRUE(decode_stored_vector(table, input, target));
    EXPECT_LT(allocation_record::largest.load(), one_mebibyte);
}

} // namespace YVO_FILE_ID
} // namespace yvo::compression
