#pragma once

#include "serialization/buffer_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/variant_codec.hpp"
#include "time/timespec.hpp"
#include "util/buffer.hpp"

#include <cstdint>
#include <memory>
#include <variant>

namespace yvo::serialization {

// The tagged value of operation replies: one index byte, then nothing, a
// signed 64-bit integer (8 bytes), a shared buffer behind its presence byte,
// a double (8 bytes) or a timestamp (two LEB128 numbers).
using entry_value =
    std::variant<std::monostate, std::int64_t, std::shared_ptr<const yvo::buffer>, double, yvo::timespec>;

} // namespace yvo::serialization
