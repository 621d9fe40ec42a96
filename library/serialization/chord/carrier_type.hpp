#pragma once

#include <cstdint>

namespace yvo::chord {

// The kind of a carried request, a 16-bit set of bits chosen by the request
// layer. Only `has_properties` matters to the codec: the properties block
// travels exactly when it is set.
enum class carrier_type : std::uint16_t
{
    none = 0,
    // A tag-membership test of an operation batch.
    tag_test = 0x4,
    // A ring walk of a broadcast.
    ring_walk = 0x8,
    // A non-transactional batch of operations.
    operation_batch = 0x10,
    // A request stamped with a transaction identity.
    transactional = 0x20,
    has_properties = 0x40,
};

constexpr carrier_type operator|(carrier_type left, carrier_type right) noexcept
{
    return static_cast<carrier_type>(static_cast<std::uint16_t>(left) | static_cast<std::uint16_t>(right));
}

constexpr bool has_bits(carrier_type value, carrier_type bits) noexcept
{
    return (static_cast<std::uint16_t>(value) & static_cast<std::uint16_t>(bits)) ==
           static_cast<std::uint16_t>(bits);
}

} // namespace yvo::chord
