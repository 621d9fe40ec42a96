#pragma once

#include "kernel/entry_type.hpp"
#include "serialization/static_int_codec.hpp"

namespace yvo::serialization {

// One raw byte; every value is kept as received, named or not.
template <>
struct codec<kernel::entry_type>
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, kernel::entry_type & type) noexcept
    {
        std::uint8_t byte = 0;
        if (auto ec = codec<std::uint8_t>::decode(input, byte)) return ec;
        type = static_cast<kernel::entry_type>(byte);
        return {};
    }

    template <typename List>
    static void encode(List & list, scratch_view & scratch, kernel::entry_type type)
    {
        codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(type));
    }
};

} // namespace yvo::serialization
