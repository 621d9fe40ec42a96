#pragma once

// The models of what the calls answered grow with the run (a write a call,
// a change an UPDATE or DELETE), and they live on the C heap beside the
// library: their blocks are counted, so that a sample can tell the C heap's
// bytes in use that are the library's from those that are the load's own.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace soak_load {

// What the models' blocks take of the C heap's bytes in use (mallinfo2's
// count: each block's usable size and its size word).
inline std::atomic<std::size_t> & record_heap_bytes()
{
    static std::atomic<std::size_t> bytes{0};
    return bytes;
}

inline double records_mb()
{
    return static_cast<double>(record_heap_bytes().load(std::memory_order_relaxed)) / (1024.0 * 1024.0);
}

template <typename T> struct record_allocator
{
    using value_type = T;

    record_allocator() = default;
    template <typename U> record_allocator(const record_allocator<U> &) noexcept {}

    T * allocate(std::size_t count)
    {
        void * block = std::malloc(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc{};
        record_heap_bytes().fetch_add(taken_of(block), std::memory_order_relaxed);
        return static_cast<T *>(block);
    }

    void deallocate(T * block, std::size_t) noexcept
    {
        record_heap_bytes().fetch_sub(taken_of(block), std::memory_order_relaxed);
        std::free(block);
    }

    template <typename U> bool operator==(const record_allocator<U> &) const noexcept { return true; }

  private:
    static std::size_t taken_of(void * block) noexcept
    {
        return ::malloc_usable_size(block) + sizeof(std::size_t);
    }
};

} // namespace soak_load
