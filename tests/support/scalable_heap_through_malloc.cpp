// In a test binary that adds this file, the scalable allocator hands out
// the C library's memory: AddressSanitizer's allocation hook, which
// heap_watch listens to, does not see the scalable allocator's own pools,
// and the column vectors and directories a decoder sizes live there. Every
// function that hands out, resizes or frees such memory is replaced together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace {

// The sanitizer ends the process on a request beyond 1 TiB, where the
// scalable allocator answers with no memory (a test counts on that answer).
constexpr std::size_t beyond_any_heap = std::size_t{1} << 40;

} // namespace

extern "C" {

void * scalable_malloc(std::size_t size)
{
    return size > beyond_any_heap ? nullptr : std::malloc(size);
}

void scalable_free(void * pointer)
{
    std::free(pointer);
}

void * scalable_realloc(void * pointer, std::size_t size)
{
    return size > beyond_any_heap ? nullptr : std::realloc(pointer, size);
}

void * scalable_calloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > beyond_any_heap / size) return nullptr;
    return std::calloc(count, size);
}

std::size_t scalable_msize(void * pointer)
{
    return malloc_usable_size(pointer);
}

} // extern "C"
