#pragma once

// Wire images of window definitions and values tuples for the decoder tests.

#include "payload_bytes.hpp"

#include <cstdint>
#include <string>

namespace yvo::test {

inline bytes window_column(std::uint64_t index, const std::string & name, std::uint8_t type)
{
    return concat({varint(index), byte_string(name), {type}});
}

inline bytes window_aggregation(std::uint64_t result, std::uint8_t function, std::uint64_t source,
                                const std::string & name, std::uint8_t type = 0)
{
    return concat({varint(result), {function}, varint(source), byte_string(name), {type}});
}

inline bytes row_count(std::uint64_t count)
{
    return concat({{0}, varint(count)});
}

inline bytes le32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A tuple of one int64 value.
inline bytes int_tuple(std::int64_t value)
{
    return concat({le32(14), {1, 2}, fixed(value)});
}

} // namespace yvo::test
