#pragma once

#include "serialization/codec.hpp"
#include "serialization/detail/static_int_codec.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace yvo::serialization {

// The types whose wire form is fixed-width: unsigned 8 and 16 bits, signed 64
// bits (two's complement) and doubles (their IEEE 754 bit pattern).
template <> struct codec<std::uint8_t> : detail::static_int_codec<std::uint8_t>
{
};
template <> struct codec<std::uint16_t> : detail::static_int_codec<std::uint16_t>
{
};
template <> struct codec<std::int64_t> : detail::static_int_codec<std::int64_t>
{
};

namespace detail {

// An enumeration carried as one raw byte; every value is kept as received,
// named or not.
template <typename Enum>
requires std::is_enum_v<Enum> &&(sizeof(Enum) == 1) struct byte_enum_codec
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, Enum & value) noexcept
    {
        std::uint8_t byte = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, byte)) return ec;
        value = static_cast<Enum>(byte);
        return {};
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, Enum value)
    {
        codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(value));
    }
};

} // namespace detail

template <> struct codec<double>
{
    static constexpr std::size_t min_wire_size = 8;

    static boost::system::error_code decode(read_view & input, double & value) noexcept
    {
        std::uint64_t bits = 0;
        if (auto ec = detail::static_int_codec<std::uint64_t>::decode(input, bits)) return ec;
        value = std::bit_cast<double>(bits);
        return {};
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, double value)
    {
        detail::static_int_codec<std::uint64_t>::encode(list, scratch, std::bit_cast<std::uint64_t>(value));
    }
};

} // namespace yvo::serialization
