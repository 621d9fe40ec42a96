#pragma once

// The legacy blob format: "BB", the expanded size as u32, then one raw LZ4
// block. A blob without that header, or with a size outside 1..0x7DFFFFFF,
// is raw: its bytes are the content. Neither direction reports an error:
// whatever cannot be inflated or compressed is handed on as it is.

#include "util/buffer.hpp"
#include "util/slice.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace yvo::compression {

struct data_decompressor
{
    slice input;
    slice output;
    std::shared_ptr<buffer> storage; // owns inflated bytes; empty otherwise

    // The stored expanded size of a legacy blob, else the blob's length.
    static std::size_t get_expanded_size(slice blob) noexcept;

    // Sets output to the content; it views input unless inflation succeeded.
    void uncompress();
};

namespace obsolete {

struct data_compressor
{
    slice input;
    slice output;
    std::uint32_t enabled = 0;
    std::shared_ptr<buffer> storage;

    // Sets output to a legacy blob when that is smaller, else to input.
    void compress();
};

} // namespace obsolete

} // namespace yvo::compression

namespace yvo::kernel::detail {

// Same length and same bytes.
bool buffer_equal(slice a, slice b) noexcept;

// memcmp of the common prefix is negative; lengths take no further part.
bool buffer_less(slice a, slice b) noexcept;

// Equal content after legacy inflation of both blobs.
bool decompressed_equal(slice a, slice b);

} // namespace yvo::kernel::detail
