#pragma once

// Wire images of time-series payloads, built field by field for the decoder
// tests.

#include "util/slice.hpp"
#include "wire_bytes.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::test {

// A LEB128 count, then every word's 8 little-endian bytes.
template <typename T> bytes raw_list(std::initializer_list<T> words)
{
    bytes out = varint(words.size());
    for (T word : words)
        out = concat({out, fixed(word)});
    return out;
}

// Shard size, base time and offsets.
inline bytes payload_header(std::int64_t shard_size, std::int64_t base_time,
                            std::initializer_list<std::int64_t> offsets)
{
    return concat({varint(static_cast<std::uint64_t>(shard_size)),
                   varint(static_cast<std::uint64_t>(base_time)), raw_list(offsets)});
}

inline bytes byte_string(std::string_view text)
{
    bytes out = varint(text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// The current layout of byte-string values: the marker, a count, the strings.
inline bytes current_strings(std::initializer_list<std::string_view> texts)
{
    bytes out = concat({repeat(0xFF, 9), {0x01}, varint(texts.size())});
    for (auto text : texts)
        out = concat({out, byte_string(text)});
    return out;
}

// A data key named `name` with numbers 1, 2, a zero id and 3.
inline bytes key_bytes(std::string_view name)
{
    return concat({byte_string(name), varint(1), varint(2), repeat(0, 32), varint(3)});
}

// The values of a byte-string payload or bucket as texts.
template <typename Series> std::vector<std::string> texts_of(const Series & series)
{
    std::vector<std::string> texts;
    for (const slice value : series.values)
        texts.emplace_back(value.as_string_view());
    return texts;
}

} // namespace yvo::test
