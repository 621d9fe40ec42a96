#pragma once

#include "client/requests/objects_tracker.hpp"
#include "util/any_unique_ptr.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace yvo::client {

// Moves `text` into `objects` under `label` and hands it out: its characters
// (zero-terminated) through `data`, its length through `size`. When tracking
// fails the outputs are left untouched.
inline void hand_out_text(objects_tracker & objects, std::string && text, const char * label,
                          const char ** data, std::size_t * size)
{
    auto owned = std::make_unique<std::string>(std::move(text));
    const char * address = owned->c_str();
    const std::size_t length = owned->size();
    objects.track(address, any_unique_ptr{std::move(owned)}, label);
    *data = address;
    *size = length;
}

} // namespace yvo::client
