#pragma once

// Owns the bytes of many small variable-length values, packed one after the
// other into blocks that grow geometrically up to a cap, and hands out views
// into them. Blocks never move or change size once made, so a view stays
// valid as long as its block lives, also after the arena itself was moved.

#include "util/buffer.hpp"
#include "util/slice.hpp"

#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace yvo {

class memory_arena
{
  public:
    using block_list = std::deque<std::shared_ptr<buffer>, tbb::scalable_allocator<std::shared_ptr<buffer>>>;

    // Short values get blocks of 1 KiB, doubling up to 4 MiB.
    static constexpr std::size_t smallest_block = 1024;
    static constexpr std::size_t largest_growing_block = 4 * 1024 * 1024;

    memory_arena() noexcept = default;
    memory_arena(memory_arena && other) noexcept;
    memory_arena & operator=(memory_arena && other) noexcept;
    memory_arena(const memory_arena &) = delete;
    memory_arena & operator=(const memory_arena &) = delete;
    ~memory_arena() = default;

    // Appends a block of exactly `size` bytes and makes it the current one;
    // returns its first byte. Throws std::bad_alloc, leaving the arena as it was.
    std::uint8_t * add_block(std::size_t size);

    // Room for `n` bytes, from the current block when it has that much left,
    // otherwise from a new block. Throws std::bad_alloc.
    std::uint8_t * allocate(std::size_t n);

    // Room for `n` bytes that begins at a multiple of `alignment` (a power
    // of two), padded in the current block when it has room for both, else
    // from a new block. Throws std::bad_alloc.
    std::uint8_t * allocate_aligned(std::size_t n, std::size_t alignment);

    // A copy of the bytes in the arena; the null slice for an empty input.
    slice clone(slice bytes);
    // Free bytes in the current block.
    std::size_t room() const noexcept { return room_left(); }

    // Takes over `other`'s blocks, so that every byte its slices view now
    // lives as long as this arena; no byte moves. `other` is left without
    // blocks. Throws std::bad_alloc, leaving both arenas as they were.
    void merge(memory_arena && other);

    // The blocks in the order they were added; null before the first one.
    const block_list * blocks() const noexcept { return blocks_.get(); }

    // The next free byte of the current block; null while there is no block.
    const std::uint8_t * cursor() const noexcept { return cursor_; }

  private:
    std::size_t room_left() const noexcept;
    std::size_t next_block_size() const noexcept;

    std::unique_ptr<block_list> blocks_;
    std::uint8_t * cursor_ = nullptr;
};

} // namespace yvo
