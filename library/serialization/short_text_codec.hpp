#pragma once

#include "serialization/static_int_codec.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::serialization {

// Short texts: a 16-bit little-endian length, then that many bytes, copied
// both ways. Longer texts are cut to their first 65535 bytes when sent.
struct copy_string_codec
{
    static constexpr std::size_t max_length = 0xFFFF;

    static std::size_t wire_length(std::string_view text) noexcept
    {
        return std::min(text.size(), max_length);
    }

    // A length of 0 leaves the target as it was (callers pass it empty).
    static boost::system::error_code decode(read_view & input, std::string & text)
    {
        std::uint16_t length = 0;
        if (auto ec = codec<std::uint16_t>::decode(input, length)) return ec;
        if (length > input.size()) return truncated();
        if (length == 0) return {};
        text.assign(reinterpret_cast<const char *>(input.data()), length);
        consume(input, length);
        return {};
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, std::string_view text)
    {
        const auto length = static_cast<std::uint16_t>(wire_length(text));
        codec<std::uint16_t>::encode(list, scratch, length);
        write_scratch(list, scratch, text.data(), length);
    }
};

} // namespace yvo::serialization
