#pragma once

// Runs one decode; running out of memory is the decoders' documented answer
// to counts that memory cannot hold, not a finding.

#include <new>
#include <stdexcept>

namespace yvo::fuzz {

template <typename Decode> void guarded(Decode decode)
{
    try {
        decode();
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
}

} // namespace yvo::fuzz
