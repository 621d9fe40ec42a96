#pragma once

// The stored column a review found to cost gigabytes from a few bytes, and a
// full-entry package that carries it. Written out by hand.

#include <cstdint>
#include <vector>

namespace yvo::test {

// Identifier 3 (zstd), the element count (LEB128), the frame's length 16,
// then the frame: magic, a descriptor for a single segment with an 8-byte
// content size, 128 MiB as that size, and one empty raw block that ends the
// frame. With the count 2^31 these are the review's 23 bytes.
inline std::vector<std::uint8_t> lying_zstd_column(std::uint64_t count)
{
    std::vector<std::uint8_t> column{0x03};
    for (; count >= 0x80; count >>= 7)
        column.push_back(static_cast<std::uint8_t>(count | 0x80));
    column.push_back(static_cast<std::uint8_t>(count));
    column.insert(column.end(), {0x10, 0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
                                 0x00, 0x01, 0x00, 0x00});
    return column;
}

// A stored package whose one double column holds that column as its values:
// identifier, empty content, no versions, trailing number 0, empty access
// list, four empty maps and the empty blob columns; then the double columns
// (one key "k" with numbers 1, 2, a zero id and 3; shard size 0, base time 0,
// an empty stored vector of timestamps, the values) and ten empty maps.
inline std::vector<std::uint8_t> package_with_lying_column(std::uint64_t count)
{
    std::vector<std::uint8_t> package(32, 0x11);
    package.insert(package.end(), {0x00, 0x00, 0x00, 0x00});
    package.insert(package.end(), 5, 0x00);
    package.insert(package.end(), {0x01, 0x01, 'k', 0x01, 0x02});
    package.insert(package.end(), 32, 0x00);
    package.insert(package.end(), {0x03, 0x00, 0x00, 0x00, 0x00});
    const auto column = lying_zstd_column(count);
    package.insert(package.end(), column.begin(), column.end());
    package.insert(package.end(), 10, 0x00);
    return package;
}

} // namespace yvo::test
