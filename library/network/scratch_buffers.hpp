#pragma once

#include "util/buffer.hpp"

#include <cstddef>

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

    // Between messages only: gives back each buffer whose block holds more
    // than `kept` bytes, so that a socket keeps what its usual messages need
    // rather than what its largest one did.
    void release_above(std::size_t kept) noexcept
    {
        for (buffer * held : {&header, &compressed, &ciphered, &gathered})
            if (held->capacity() > kept) *held = buffer{};
    }

    std::size_t held_bytes() const noexcept
    {
        return header.capacity() + compressed.capacity() + ciphered.capacity() + gathered.capacity();
    }
};

} // namespace yvo::network
