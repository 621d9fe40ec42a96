#pragma once

#include "serialization/byte_string_codec.hpp"
#include "serialization/chord/carrier_codec.hpp"
#include "serialization/chord/chord_message.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/variant_codec.hpp"

#include <cstddef>

// codec<chord::chord_message> is the variant codec: the index byte, then the
// alternative. An empty input fails with truncated_input and an index above 16
// is logged and fails with inconsistent_result, the message untouched in both
// cases.

namespace yvo::serialization {

// Adds the most pieces and scratch bytes encoding `message` can take,
// counting its index byte; the transport adds its own framing.
void required(std::size_t & pieces, std::size_t & bytes, const chord::chord_message & message) noexcept;

} // namespace yvo::serialization
