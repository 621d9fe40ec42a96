#pragma once

#include "client/requests/objects_tracker.hpp"
#include "util/slice.hpp"

#include <cstdint>

namespace yvo::client {

// A new array holding `bytes`, owned by `objects` under `key` (its own
// address when `key` is null); null for no bytes.
const std::uint8_t * track_copy(objects_tracker & objects, slice bytes, const char * label,
                                const void * key = nullptr);

} // namespace yvo::client
