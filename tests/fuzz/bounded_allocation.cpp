// The fuzz targets' scalable allocator: the C library's, seen by
// AddressSanitizer (which does not see the scalable allocator's own pools),
// with a ceiling per request. A stored vector may announce, in a few bytes, a
// count that its format allows (a linear delta4c block expands without
// bound) but that memory cannot hold; above the ceiling the request fails as
// it would on a smaller machine, and the decoder's std::bad_alloc is what the
// target sees instead of the fuzzer's out-of-memory stop.
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

namespace {

constexpr std::size_t largest_request = std::size_t{256} << 20;

} // namespace

extern "C" {

void * scalable_malloc(std::size_t size)
{
    return size > largest_request ? nullptr : std::malloc(size);
}

void scalable_free(void * pointer)
{
    std::free(pointer);
}

void * scalable_realloc(void * pointer, std::size_t size)
{
    return size > largest_request ? nullptr : std::realloc(pointer, size);
}

void * scalable_calloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > largest_request / size) return nullptr;
    return std::calloc(count, size);
}

std::size_t scalable_msize(void * pointer)
{
    return malloc_usable_size(pointer);
}

} // extern "C"
