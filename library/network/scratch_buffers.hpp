#pragma once

#include "util/buffer.hpp"

namespace yvo::network {

// Reusable buffers of one socket, overwritten by every message it frames: a
// framed message refers to them (and to the caller's payload) until it has
// been handed to the kernel, so a socket frames one message at a time.
struct scratch_buffers
{
    // Prefix, lengths and compression header bytes.
    buffer header;
    // Output of the compression step.
    buffer compressed;
    // Output of the packet cipher.
    buffer ciphered;
    // A contiguous copy of a buffer list, for the cipher.
    buffer gathered;
};

} // namespace yvo::network
