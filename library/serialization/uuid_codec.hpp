#pragma once

#include "serialization/id_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/uuid.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <cstddef>

namespace yvo::serialization {

// The largest and smallest encodings of a uuid: two 10-byte and one 5-byte
// LEB128 numbers around the 32 bytes of the id, or one byte each.
inline constexpr std::size_t uuid_max_wire_size = 10 + 10 + 32 + 5;
inline constexpr std::size_t uuid_min_wire_size = 1 + 1 + 32 + 1;

} // namespace yvo::serialization
