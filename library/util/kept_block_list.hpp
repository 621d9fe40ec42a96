#pragma once

// Freed blocks kept for the next request of their exact size, for the whole
// process, under a lock: at most `Capacity` blocks and `MostBytes` in all,
// the oldest leaving first when a newer one needs the room. The list only
// holds them: who frees a block that leaves, or all of them, is the caller,
// outside the lock (kept_source_blocks).

#include "util/address_poison.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>

namespace yvo::util {

struct kept_block
{
    void * block = nullptr;
    std::size_t size = 0;
};

template <std::size_t Capacity, std::size_t MostBytes> class kept_block_list
{
  public:
    using blocks = std::array<kept_block, Capacity>;

    // The last freed block of `size` bytes, taken from the list, or null.
    void * take(std::size_t size) noexcept
    {
        const std::lock_guard lock{mutex_};
        for (std::size_t k = count_; k-- > 0;) {
            if (kept_[k].size != size) continue;
            void * block = kept_[k].block;
            remove(k);
            return block;
        }
        return nullptr;
    }
    // Keeps `block`; the blocks that leave to make room (the block itself
    // when it alone is larger than the list may hold) go into `leaving`,
    // their count returned.
    std::size_t put(void * block, std::size_t size, blocks & leaving) noexcept
    {
        if (size > MostBytes) {
            leaving[0] = {block, size};
            return 1;
        }
        std::size_t left = 0;
        const std::lock_guard lock{mutex_};
        while (count_ == Capacity || bytes_ + size > MostBytes) {
            leaving[left++] = kept_[0];
            remove(0);
        }
        kept_[count_++] = {block, size};
        bytes_ += size;
        return left;
    }
    // Every block, taken from the list into `all`; their count.
    std::size_t take_all(blocks & all) noexcept
    {
        const std::lock_guard lock{mutex_};
        all = kept_;
        const std::size_t count = count_;
        count_ = 0;
        bytes_ = 0;
        return count;
    }
    std::size_t bytes() const noexcept
    {
        const std::lock_guard lock{mutex_};
        return bytes_;
    }

  private:
    void remove(std::size_t k) noexcept
    {
        bytes_ -= kept_[k].size;
        const auto at = kept_.begin() + static_cast<std::ptrdiff_t>(k);
        std::copy(at + 1, kept_.begin() + static_cast<std::ptrdiff_t>(count_), at);
        --count_;
    }

    mutable std::mutex mutex_;
    blocks kept_{};
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
};

// The blocks of `Source` (static allocate(size), throwing std::bad_alloc, and
// free(block, size)) from `Smallest` to `Largest` bytes, kept once freed in
// one list for the process; other sizes go to `Source` and back at once.
// Under AddressSanitizer a block is poisoned while it is kept, so that a use
// after its free is reported as one of the general allocator's would be;
// the poison is cleared before the block is handed out again or goes back to
// `Source` (whose next owner, or the system's next mapping there, must find
// it clear).
template <typename Source, std::size_t Smallest, std::size_t Largest, std::size_t MostBlocks,
          std::size_t MostBytes>
struct kept_source_blocks
{
    static constexpr std::size_t smallest_kept_block = Smallest;
    static constexpr std::size_t largest_kept_block = Largest;
    static constexpr std::size_t most_kept_blocks = MostBlocks;
    static constexpr std::size_t most_kept_bytes = MostBytes;

    static void * allocate(std::size_t size)
    {
        if (keepable(size))
            if (void * block = list().take(size)) {
                unpoison_bytes(block, size);
                return block;
            }
        return Source::allocate(size);
    }
    // `size` is the size the block was allocated with.
    static void free(void * block, std::size_t size) noexcept
    {
        if (block == nullptr) return;
        if (!keepable(size)) return Source::free(block, size);
        // Before the list holds it: another thread may take it at once.
        poison_bytes(block, size);
        typename list_type::blocks leaving;
        free_all(leaving, list().put(block, size, leaving));
    }
    static void give_back() noexcept
    {
        typename list_type::blocks all;
        free_all(all, list().take_all(all));
    }
    // The bytes of the freed blocks kept now.
    static std::size_t kept_bytes() noexcept { return list().bytes(); }

  private:
    using list_type = kept_block_list<MostBlocks, MostBytes>;

    static bool keepable(std::size_t size) noexcept { return size >= Smallest && size <= Largest; }
    // Never destroyed: a block freed while the process exits still finds it.
    static list_type & list()
    {
        static auto * const kept = new list_type;
        return *kept;
    }
    static void free_all(const typename list_type::blocks & blocks, std::size_t count) noexcept
    {
        for (std::size_t k = 0; k < count; ++k) {
            unpoison_bytes(blocks[k].block, blocks[k].size);
            Source::free(blocks[k].block, blocks[k].size);
        }
    }
};

} // namespace yvo::util
