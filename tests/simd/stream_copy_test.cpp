#include "simd/stream_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace yvo::simd {
namespace YVO_FILE_ID {

// Every length around the 16-byte alignment and the 64-byte steps, at every
// offset of the target within 16 bytes: the bytes land where they belong and
// none beside them is touched. Nothing to copy needs no block.
TEST(stream_copy, copies_every_length_at_every_alignment_and_nothing_beside)
{
    stream_copy(nullptr, nullptr, 0);
    std::vector<std::uint8_t> source(300);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length : {0, 1, 8, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200, 255}) {
            alignas(64) std::uint8_t target[320];
            std::fill(std::begin(target), std::end(target), std::uint8_t{0xEE});
            stream_copy(target + offset, source.data() + 3, length);
            for (std::size_t i = 0; i < sizeof target; ++i) {
                const bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(target[i], inside ? source[3 + i - offset] : 0xEE)
                    << "offset " << offset << ", length " << length << ", byte " << i;
            }
        }
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::simd
