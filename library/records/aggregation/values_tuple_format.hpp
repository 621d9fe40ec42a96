#pragma once

// The byte-level rules of the values tuple shared by its checks, decoders
// and text form.

#include "time/timespec.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace yvo::aggregation::tuple_format {

inline constexpr std::uint8_t tag_none = 0;
inline constexpr std::uint8_t tag_interval = 1;
inline constexpr std::uint8_t tag_int64 = 2;
inline constexpr std::uint8_t tag_double = 3;
inline constexpr std::uint8_t tag_bytes = 4;
inline constexpr std::uint8_t tag_timestamp = 5;

template <typename T> T load(const std::uint8_t * bytes) noexcept
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
        value = std::bit_cast<T>(std::byteswap(std::bit_cast<std::uint64_t>(value)));
    return value;
}

template <> inline std::uint32_t load<std::uint32_t>(const std::uint8_t * bytes) noexcept
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
}

// Little-endian whatever the host, as load reads it; returns the byte after.
template <typename T> std::uint8_t * store(std::uint8_t * at, T value) noexcept
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    using raw = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    raw bits = std::bit_cast<raw>(value);
    if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
    std::memcpy(at, &bits, sizeof bits);
    return at + sizeof bits;
}

inline yvo::timespec load_timespec(const std::uint8_t * bytes) noexcept
{
    return {load<std::int64_t>(bytes), load<std::int64_t>(bytes + 8)};
}

// One value located in the bytes: its tag and its payload (for a byte value,
// the bytes after the length).
struct value_view
{
    std::uint8_t tag;
    const std::uint8_t * payload;
    std::uint32_t size;
};

// The stepping rule: reads the tag and the payload that it needs, moving the
// cursor and the count as it goes (also on failure, which then leaves them
// after the tag, or after the length of a byte value).
inline std::optional<value_view> step(const std::uint8_t *& cursor, std::uint32_t & left) noexcept
{
    if (left == 0) return std::nullopt;
    const std::uint8_t tag = *cursor++;
    --left;
    std::uint32_t needed = 0;
    switch (tag) {
    case tag_none:
        break;
    case tag_interval:
        needed = 32;
        break;
    case tag_int64:
    case tag_double:
        needed = 8;
        break;
    case tag_timestamp:
        needed = 16;
        break;
    case tag_bytes:
        if (left < 4) return std::nullopt;
        needed = load<std::uint32_t>(cursor);
        cursor += 4;
        left -= 4;
        break;
    default:
        return std::nullopt;
    }
    if (left < needed) return std::nullopt;
    const value_view view{tag, cursor, needed};
    cursor += needed;
    left -= needed;
    return view;
}

} // namespace yvo::aggregation::tuple_format
