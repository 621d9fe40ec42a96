#pragma once

#include "serialization/codec.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace yvo::serialization {
namespace detail {

// Unsigned LEB128: seven bits per byte, least significant group first, the
// high bit announcing another byte. A 64-bit value takes 1 to 10 bytes, a
// 32-bit one 1 to 5; the bits of the last byte beyond the type's width are
// ignored, but a last byte that announces more is refused.
template <typename T> struct variadic_uint_codec_base
{
    static_assert(std::is_unsigned_v<T> && (sizeof(T) == 4 || sizeof(T) == 8));

    static constexpr std::size_t max_bytes = sizeof(T) == 8 ? 10 : 5;
    static constexpr std::size_t min_wire_size = 1;

    // On failure neither the view nor `value` changes: a number is stored
    // only when complete.
    static boost::system::error_code decode(read_view & input, T & value) noexcept
    {
        // Most counts and sizes take one byte: read where they are, the
        // loop left for the rest (a call for each count of a map of
        // counted values was a tenth of its decoding).
        if (input.size() != 0 && (*front(input) & 0x80) == 0) {
            value = *front(input);
            consume(input, 1);
            return {};
        }
        return decode_more(input, value);
    }

  private:
    static boost::system::error_code decode_more(read_view & input, T & value) noexcept
    {
        const std::uint8_t * bytes = front(input);
        const std::size_t available = input.size();
        T result = 0;
        for (std::size_t k = 0; k < max_bytes; ++k) {
            if (k == available) return truncated();
            const std::uint8_t byte = bytes[k];
            result |= static_cast<T>(static_cast<T>(byte & 0x7F) << (7 * k));
            if ((byte & 0x80) == 0) {
                consume(input, k + 1);
                value = result;
                return {};
            }
        }
        return truncated();
    }
};

template <typename T> struct variadic_uint_codec : variadic_uint_codec_base<T>
{
    // The bytes go to the scratch area as one piece.
    template <typename List> static void encode(List & list, scratch_view & scratch, T value)
    {
        std::uint8_t bytes[variadic_uint_codec_base<T>::max_bytes];
        std::size_t count = 0;
        while (value >= 0x80) {
            bytes[count++] = static_cast<std::uint8_t>(value | 0x80);
            value >>= 7;
        }
        bytes[count++] = static_cast<std::uint8_t>(value);
        write_scratch(list, scratch, bytes, count);
    }
};

} // namespace detail

template <> struct codec<std::uint64_t> : detail::variadic_uint_codec<std::uint64_t>
{
};
template <> struct codec<std::uint32_t> : detail::variadic_uint_codec<std::uint32_t>
{
};

// A signed 64-bit count carried as LEB128: its two's complement pattern read
// as unsigned, so negative values take 10 bytes. Nothing is stored on failure.
inline boost::system::error_code decode_signed_leb128(read_view & input, std::int64_t & value) noexcept
{
    std::uint64_t pattern = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, pattern)) return ec;
    value = static_cast<std::int64_t>(pattern);
    return {};
}

template <typename List> void encode_signed_leb128(List & list, scratch_view & scratch, std::int64_t value)
{
    codec<std::uint64_t>::encode(list, scratch, static_cast<std::uint64_t>(value));
}

} // namespace yvo::serialization
