#pragma once

#include "serialization/variadic_uint_codec.hpp"

#include <absl/numeric/int128.h>

#include <cstdint>

namespace yvo::serialization {

// A 128-bit number as two LEB128 halves, the low one first. Stored only when
// both halves decoded.
template <> struct codec<absl::uint128>
{
    static constexpr std::size_t min_wire_size = 2;

    static boost::system::error_code decode(read_view & input, absl::uint128 & value) noexcept
    {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, low)) return ec;
        if (auto ec = codec<std::uint64_t>::decode(input, high)) return ec;
        value = absl::MakeUint128(high, low);
        return {};
    }
};

} // namespace yvo::serialization
