#include "client/requests/tracked_copy.hpp"

#include <cstring>
#include <memory>

namespace yvo::client {

const std::uint8_t * track_copy(objects_tracker & objects, slice bytes, const char * label, const void * key)
{
    if (bytes.empty()) return nullptr;
    auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    const std::uint8_t * address = copy.get();
    objects.track(key == nullptr ? address : key,
                  any_unique_ptr{copy.release(), [](void * p) { delete[] static_cast<std::uint8_t *>(p); }},
                  label);
    return address;
}

} // namespace yvo::client
