#pragma once

#include "serialization/bool_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <cstdint>
#include <optional>

namespace yvo::serialization {

// An optional value: a presence byte (0x80 present, 0x04 absent), then the
// value's own encoding when present. Any other presence byte fails with
// unexpected_byte.
template <typename T> struct codec<std::optional<T>>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, std::optional<T> & value)
    {
        bool present = false;
        if (auto ec = codec<bool>::decode(input, present)) return ec;
        if (!present) {
            value.reset();
            return {};
        }
        T inner{};
        if (auto ec = codec<T>::decode(input, inner)) return ec;
        value = std::move(inner);
        return {};
    }

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const std::optional<T> & value)
    {
        codec<bool>::encode(list, scratch, value.has_value());
        if (value) codec<T>::encode(list, scratch, *value);
    }
};

// A signed 16-bit number as its two's-complement pattern, 2 bytes
// little-endian.
template <> struct codec<std::int16_t>
{
    static constexpr std::size_t min_wire_size = 2;

    static boost::system::error_code decode(read_view & input, std::int16_t & value) noexcept
    {
        std::uint16_t pattern = 0;
        if (auto ec = codec<std::uint16_t>::decode(input, pattern)) return ec;
        value = static_cast<std::int16_t>(pattern);
        return {};
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, std::int16_t value)
    {
        codec<std::uint16_t>::encode(list, scratch, static_cast<std::uint16_t>(value));
    }
};

} // namespace yvo::serialization
