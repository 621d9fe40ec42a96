#pragma once

// The payload of the framing and transport benchmarks: letters drawn evenly
// from 16 by a fixed-seed generator, so 4 bits of entropy per byte and almost
// no repeats. Every codec halves it, but it is zstd's slow case at its default
// level (3): zstd's own tool measures about 60-90 MB/s on it here, against
// about 300 MB/s on source text (and 300-400 MB/s on it at level 1), so the
// zstd rows of 1 MiB show zstd's cost on such data, not the framing's.

#include <cstddef>
#include <cstdint>

namespace yvo::bench {

template <typename Bytes> Bytes payload(std::size_t size)
{
    Bytes bytes(size, typename Bytes::value_type{});
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (auto & byte : bytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<typename Bytes::value_type>('a' + (state >> 59) % 16);
    }
    return bytes;
}

} // namespace yvo::bench
