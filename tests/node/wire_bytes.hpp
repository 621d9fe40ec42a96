#pragma once

// Wire bytes written by hand, for what the node sends and what tests expect:
// written apart from the library's codecs so that they check those codecs
// instead of repeating them.

#include <cstdint>
#include <string>

namespace yvo::test_node {

// Unsigned LEB128: seven bits a byte, least significant first.
inline std::string varint(std::uint64_t value)
{
    std::string out;
    for (; value >= 0x80; value >>= 7)
        out.push_back(static_cast<char>(value | 0x80));
    out.push_back(static_cast<char>(value));
    return out;
}

// Eight bytes, little-endian.
inline std::string word(std::uint64_t value)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

} // namespace yvo::test_node
