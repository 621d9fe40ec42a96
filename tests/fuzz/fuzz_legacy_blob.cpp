#include "compression/compressor.hpp"

#include <cstdlib>

// Input: a blob. Its content is either the blob itself or exactly its stored size.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const yvo::slice blob{data, size};
    yvo::compression::data_decompressor d{blob, {}, {}};
    d.uncompress();
    const bool raw = d.output.data() == blob.data() && d.output.size() == blob.size() && !d.storage;
    const bool inflated =
        d.storage && d.output.size() == yvo::compression::data_decompressor::get_expanded_size(blob);
    if (!raw && !inflated) std::abort();
    return 0;
}
