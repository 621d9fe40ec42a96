#include "util/mapped_allocator.hpp"

#include "util/allocation_policy.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace yvo::util {

namespace {

std::atomic<std::size_t> bytes_mapped_now{0};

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

} // namespace yvo::util
