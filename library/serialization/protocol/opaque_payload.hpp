#pragma once

#include <cstdint>

namespace yvo::protocol {

// A serialized protocol message ready to be carried. It does not own its
// bytes: a payload built for sending points into the shared buffer its
// serializer returned, a decoded one into the received message.
struct opaque_payload
{
    // Fixed per message type (see payload_kind.hpp).
    std::uint64_t kind = 0;
    const std::uint8_t * data = nullptr;
    std::uint64_t size = 0;
};

} // namespace yvo::protocol
