#pragma once

#include "util/buffer.hpp"
#include "util/shared_buffer.hpp"
#include "util/slice.hpp"

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace yvo::util {

// Blocks of bytes written one after the other into one buffer, then shared
// whole: many small blocks (one a request of a batch of many) cost one
// allocation between them instead of one each with its own header.
class packed_blocks
{
  public:
    // `count`, the blocks expected, sizes the buffer from the first block.
    explicit packed_blocks(std::size_t count) : expected_{std::max<std::size_t>(count, 1)}
    {
        ends_.reserve(count);
    }

    // Room for the next block of `size` bytes, valid until the next call.
    std::uint8_t * append(std::size_t size)
    {
        const std::size_t used = ends_.empty() ? 0 : ends_.back();
        // Grown by doubling, the first time for as many blocks as the first.
        if (used + size > bytes_.size())
            bytes_.resize(std::max(used + size, bytes_.empty() ? size * expected_ : 2 * bytes_.size()));
        ends_.push_back(used + size);
        return bytes_.data() + used;
    }

    std::size_t size() const noexcept { return ends_.size(); }

    // The buffer of every block; `block` then views them in it.
    shared_buffer share()
    {
        // Shrinking keeps the block: nothing is copied.
        bytes_.resize(ends_.empty() ? 0 : ends_.back());
        auto owner = std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{}, std::move(bytes_));
        shared_ = owner->data();
        return owner;
    }

    // Block `index` in the buffer share() returned.
    slice block(std::size_t index) const noexcept
    {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return {shared_ + begin, ends_[index] - begin};
    }

  private:
    std::size_t expected_ = 1;
    buffer bytes_;
    std::vector<std::size_t> ends_;
    const std::uint8_t * shared_ = nullptr;
};

} // namespace yvo::util
