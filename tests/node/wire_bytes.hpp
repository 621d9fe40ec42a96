#pragma once

// Wire bytes written by hand, for what the node sends and what tests expect:
// written apart from the library's codecs so that they check those codecs
// instead of repeating them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace yvo::test_node {

// Unsigned LEB128: seven bits a byte, least significant first; at most ten
// bytes written at `at`, and the end returned.
inline char * put_varint(char * at, std::uint64_t value) noexcept
{
    for (; value >= 0x80; value >>= 7)
        *at++ = static_cast<char>(value | 0x80);
    *at++ = static_cast<char>(value);
    return at;
}

inline void append_varint(std::string & out, std::uint64_t value)
{
    char bytes[10];
    out.append(bytes, static_cast<std::size_t>(put_varint(bytes, value) - bytes));
}

inline std::string varint(std::uint64_t value)
{
    std::string out;
    append_varint(out, value);
    return out;
}

// Eight bytes, little-endian, written at `at`; the end returned.
inline char * put_word(char * at, std::uint64_t value) noexcept
{
    for (std::size_t i = 0; i < 8; ++i)
        *at++ = static_cast<char>(value >> (8 * i));
    return at;
}

inline void append_word(std::string & out, std::uint64_t value)
{
    char bytes[8];
    out.append(bytes, static_cast<std::size_t>(put_word(bytes, value) - bytes));
}

inline std::string word(std::uint64_t value)
{
    std::string out;
    append_word(out, value);
    return out;
}

} // namespace yvo::test_node
