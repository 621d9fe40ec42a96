#pragma once

#include <cstddef>

namespace yvo {

// What the blocks of the throwing allocation policy (byte buffers, large
// tables) hold now, and the most they held at once: the library's own
// account, as the scalable allocator reports none.
struct held_block_figures
{
    std::size_t count = 0;
    std::size_t bytes = 0;
    std::size_t peak_bytes = 0;
};

held_block_figures held_blocks() noexcept;

} // namespace yvo
