#include "util/recycled_buffer.hpp"

#include <tbb/scalable_allocator.h>

#include <mutex>
#include <utility>

namespace yvo {

namespace {

struct kept_block
{
    std::mutex lock;
    buffer block;
};

// Never destroyed: a buffer may be let go while the process exits.
kept_block & kept()
{
    static auto * const block = new kept_block;
    return *block;
}

// Keeps the larger of the kept block and `released`'s, frees the other.
void give_back(buffer * released) noexcept
{
    if (released->size() >= min_recycled_size && released->size() <= max_recycled_size) {
        auto & spare = kept();
        const std::lock_guard guard{spare.lock};
        if (spare.block.size() < released->size()) std::swap(spare.block, *released);
    }
    delete released;
}

} // namespace

std::shared_ptr<buffer> recycled_buffer(std::size_t size)
{
    if (size < min_recycled_size || size > max_recycled_size)
        return std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{}, size);
    buffer block;
    {
        auto & spare = kept();
        const std::lock_guard guard{spare.lock};
        // Shrinking keeps the block; a smaller one would be copied into a new
        // block to grow, so it stays for a smaller buffer.
        if (spare.block.size() >= size) block = std::move(spare.block);
    }
    if (block.empty()) block = buffer{size};
    else block.resize(size);
    // Should the count block fail, the buffer goes to `give_back` at once.
    return std::shared_ptr<buffer>{new buffer{std::move(block)}, give_back};
}

} // namespace yvo
