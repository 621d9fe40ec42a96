#pragma once

// Wire bytes written by hand, for what the node sends and what tests expect:
// written apart from the library's codecs so that they check those codecs
// instead of repeating them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace yvo::test_node {

// Unsigned LEB128: seven bits a byte, least significant first.
inline void append_varint(std::string & out, std::uint64_t value)
{
    char bytes[10];
    std::size_t size = 0;
    for (; value >= 0x80; value >>= 7)
        bytes[size++] = static_cast<char>(value | 0x80);
    bytes[size++] = static_cast<char>(value);
    out.append(bytes, size);
}

inline std::string varint(std::uint64_t value)
{
    std::string out;
    append_varint(out, value);
    return out;
}

// Eight bytes, little-endian.
inline void append_word(std::string & out, std::uint64_t value)
{
    char bytes[8];
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, sizeof bytes);
}

inline std::string word(std::uint64_t value)
{
    std::string out;
    append_word(out, value);
    return out;
}

} // namespace yvo::test_node
