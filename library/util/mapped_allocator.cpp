#include "util/mapped_allocator.hpp"

#include "util/allocation_policy.hpp"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace yvo::util {

namespace {

std::atomic<std::size_t> bytes_mapped_now{0};

struct kept_block
{
    void * block = nullptr;
    std::size_t size = 0;
};

struct kept_blocks
{
    std::mutex mutex;
    std::array<kept_block, kept_mapped_blocks::most_kept_blocks> blocks{};
    std::size_t count = 0;
    std::size_t bytes = 0;
};

// Never destroyed: a block freed while the process exits still finds it.
kept_blocks & kept()
{
    static auto * const list = new kept_blocks;
    return *list;
}

bool keepable(std::size_t size)
{
    return size >= smallest_mapped_block && size <= kept_mapped_blocks::largest_kept_block;
}

} // namespace

void * mapped_blocks::allocate(std::size_t size)
{
    if (size < smallest_mapped_block) {
        void * block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) throw_bad_alloc();
        return block;
    }
    void * block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw_bad_alloc();
    bytes_mapped_now.fetch_add(size, std::memory_order_relaxed);
    return block;
}

void mapped_blocks::free(void * block, std::size_t size) noexcept
{
    if (block == nullptr) return;
    if (size < smallest_mapped_block) return std::free(block);
    ::munmap(block, size);
    bytes_mapped_now.fetch_sub(size, std::memory_order_relaxed);
}

std::size_t mapped_blocks::mapped_bytes() noexcept
{
    return bytes_mapped_now.load(std::memory_order_relaxed);
}

void * kept_mapped_blocks::allocate(std::size_t size)
{
    if (keepable(size)) {
        auto & list = kept();
        const std::lock_guard lock{list.mutex};
        for (std::size_t k = list.count; k-- > 0;) {
            if (list.blocks[k].size != size) continue;
            void * block = list.blocks[k].block;
            list.blocks[k] = list.blocks[--list.count];
            list.bytes -= size;
            return block;
        }
    }
    return mapped_blocks::allocate(size);
}

void kept_mapped_blocks::free(void * block, std::size_t size) noexcept
{
    if (block != nullptr && keepable(size)) {
        auto & list = kept();
        const std::lock_guard lock{list.mutex};
        if (list.count < most_kept_blocks && list.bytes + size <= most_kept_bytes) {
            list.blocks[list.count++] = {block, size};
            list.bytes += size;
            return;
        }
    }
    mapped_blocks::free(block, size);
}

void kept_mapped_blocks::give_back() noexcept
{
    std::array<kept_block, most_kept_blocks> blocks{};
    std::size_t count = 0;
    {
        auto & list = kept();
        const std::lock_guard lock{list.mutex};
        blocks = list.blocks;
        count = list.count;
        list.count = 0;
        list.bytes = 0;
    }
    for (std::size_t k = 0; k < count; ++k)
        mapped_blocks::free(blocks[k].block, blocks[k].size);
}

std::size_t kept_mapped_blocks::kept_bytes() noexcept
{
    auto & list = kept();
    const std::lock_guard lock{list.mutex};
    return list.bytes;
}

} // namespace yvo::util
