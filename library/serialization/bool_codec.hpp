#pragma once

#include "errors/serialization_error.hpp"
#include "serialization/static_int_codec.hpp"

#include <cstdint>

namespace yvo::serialization {

// A boolean is one byte: 0x80 for true, 0x04 for false. Any other byte fails
// with unexpected_byte, the byte consumed.
template <> struct codec<bool>
{
    static constexpr std::uint8_t true_byte = 0x80;
    static constexpr std::uint8_t false_byte = 0x04;
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, bool & value) noexcept
    {
        std::uint8_t byte = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, byte)) return ec;
        if (byte != true_byte && byte != false_byte) return make_error_code(error::unexpected_byte);
        value = byte == true_byte;
        return {};
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, bool value)
    {
        codec<std::uint8_t>::encode(list, scratch, value ? true_byte : false_byte);
    }
};

} // namespace yvo::serialization
