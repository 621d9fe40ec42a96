#pragma once

// The integer encodings every column codec shares: zigzag mapping of signed
// values, LEB128 varints and little-endian fixed-width fields. Readers work on
// a cursor and the count of bytes left, which they advance together.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yvo::compression::detail {

constexpr std::uint64_t zigzag(std::int64_t v) noexcept
{
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

constexpr std::int64_t unzigzag(std::uint64_t u) noexcept
{
    return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
}

constexpr std::uint32_t zigzag32(std::int32_t v) noexcept
{
    return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

constexpr std::int32_t unzigzag32(std::uint32_t u) noexcept
{
    return static_cast<std::int32_t>((u >> 1) ^ (0 - (u & 1)));
}

// Number of bits needed to write x: 0 for 0.
constexpr unsigned bit_width(std::uint64_t x) noexcept
{
    return static_cast<unsigned>(std::bit_width(x));
}

// The most bytes a varint of a 64-bit value takes.
inline constexpr std::size_t max_varint_size = 10;

// Writes v as a LEB128 varint at out; returns the bytes written (at most 10).
inline std::size_t write_varint(std::uint8_t * out, std::uint64_t v) noexcept
{
    std::size_t n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(v);
    return n;
}

inline void write_u32(std::uint8_t * out, std::uint32_t v) noexcept
{
    std::memcpy(out, &v, sizeof v); // the library targets little-endian x86-64
}

// A view of input bytes being consumed: `cursor` and `remaining` move together.
struct byte_reader
{
    const std::uint8_t *& cursor;
    std::size_t & remaining;

    bool empty() const noexcept { return remaining == 0; }

    std::uint8_t read_byte() noexcept
    {
        --remaining;
        return *cursor++;
    }

    void skip(std::size_t n) noexcept
    {
        cursor += n;
        remaining -= n;
    }

    // Reads a varint of at most as many bytes as a T needs (5 for 32 bits,
    // 10 for 64), accumulating in a T. False when the input ends before the
    // varint does: a cut varint would otherwise read as a wrong value.
    template <typename T> bool read_varint(T & value) noexcept
    {
        constexpr unsigned max_bytes = (sizeof(T) * 8 + 6) / 7;
        value = 0;
        for (unsigned i = 0; i < max_bytes; ++i) {
            if (remaining == 0) return false;
            const std::uint8_t byte = read_byte();
            value |= static_cast<T>(static_cast<T>(byte & 0x7F) << (7 * i));
            if ((byte & 0x80) == 0) break;
        }
        return true;
    }

    // Reads a little-endian u32; false (nothing consumed) when fewer than 4 bytes remain.
    bool read_u32(std::uint32_t & value) noexcept
    {
        if (remaining < sizeof value) return false;
        std::memcpy(&value, cursor, sizeof value);
        skip(sizeof value);
        return true;
    }
};

} // namespace yvo::compression::detail
