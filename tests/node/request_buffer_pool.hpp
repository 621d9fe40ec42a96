#pragma once

// The blocks that large requests were read into, kept for the next ones. A
// request read into fresh memory costs a page fault per page; on a loopback
// push of megabytes that is most of the node's time, and a benchmark would
// count it against the client waiting for the node to take the bytes.
// Each node keeps its own, which its sessions share from their threads.

#include "util/buffer.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace yvo::test_node {

class request_buffer_pool
{
  public:
    // A block of `size` bytes out of a kept one; null when no kept block
    // holds that many. `capacity` is the kept block's size, to give it back
    // with.
    std::shared_ptr<buffer> take(std::size_t size, std::size_t & capacity)
    {
        const std::lock_guard guard{mutex_};
        auto best = kept_.end();
        for (auto at = kept_.begin(); at != kept_.end(); ++at)
            if (at->capacity >= size && (best == kept_.end() || at->capacity < best->capacity)) best = at;
        if (best == kept_.end()) return nullptr;
        auto block = std::move(best->block);
        capacity = best->capacity;
        kept_.erase(best);
        // Shrinking keeps the block: nothing moves.
        block->resize(size);
        return block;
    }

    // Keeps `block` (no one else holds it), grown back to `capacity`, if it
    // is large; only the largest few are kept.
    void give_back(std::shared_ptr<buffer> block, std::size_t capacity)
    {
        capacity = std::max(capacity, block->size());
        if (capacity < small_request) return;
        // Within the block's own size: the allocator keeps it in place.
        block->resize(capacity);
        const std::lock_guard guard{mutex_};
        kept_.push_back({std::move(block), capacity});
        if (kept_.size() <= kept_blocks) return;
        kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                     [](const kept & a, const kept & b) { return a.capacity < b.capacity; }));
    }

  private:
    static constexpr std::size_t small_request = std::size_t{1} << 20;
    static constexpr std::size_t kept_blocks = 4;

    struct kept
    {
        std::shared_ptr<buffer> block;
        std::size_t capacity = 0;
    };
    std::mutex mutex_;
    std::vector<kept> kept_;
};

} // namespace yvo::test_node
