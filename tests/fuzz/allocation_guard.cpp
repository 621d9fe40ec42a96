// The fuzz targets' allocation guard: a run fails when one allocation is
// larger than both 1 MiB and 300 times the input, so a decoder that sizes
// memory from a count it has not checked against the bytes shows up as a
// finding (with the input saved) instead of passing as an out-of-memory
// answer. Every target's entry point is yvo_fuzz_target; this file owns
// libFuzzer's and records the input's size around each run.
//
// The scalable allocator is replaced by the C library's, which AddressSanitizer
// sees (it does not see the scalable allocator's own pools), and is checked
// before it asks for memory; everything else is checked by a sanitizer hook
// on every allocation.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size);

// A target whose format rightly expands a few bytes into many values (delta
// blocks in linear mode) names the largest single allocation it accepts
// beyond the ratio; 0, the default, accepts none. Such a target's larger
// requests through the scalable allocator are answered as a machine without
// that memory would answer them (no memory), since the format can announce
// billions of values in a few bytes; everything else beyond the limit fails.
extern "C" __attribute__((weak)) std::size_t yvo_fuzz_allocation_ceiling()
{
    return 0;
}

namespace {

constexpr std::size_t floor_bytes = std::size_t{1} << 20;
constexpr std::size_t input_factor = 300;

// Set only while a run decodes: libFuzzer's own allocations are not judged.
bool guarding = false;
std::size_t input_size = 0;

// True when the request is to be answered with no memory.
bool check(std::size_t bytes)
{
    if (!guarding || bytes <= floor_bytes || input_size > SIZE_MAX / input_factor ||
        bytes <= input_factor * input_size || bytes <= yvo_fuzz_allocation_ceiling())
        return false;
    if (yvo_fuzz_allocation_ceiling() != 0) return true;
    guarding = false;
    std::fprintf(stderr,
                 "==allocation guard: one allocation of %zu bytes from an input of %zu bytes "
                 "(limit: more than 1 MiB and %zu times the input)\n",
                 bytes, input_size, input_factor);
    std::abort();
}

void on_malloc(const volatile void *, std::size_t bytes)
{
    if (check(bytes)) {
        guarding = false;
        std::fprintf(stderr, "==allocation guard: %zu bytes asked for outside the scalable allocator\n",
                     bytes);
        std::abort();
    }
}

// The sanitizer installs hooks only in pairs: without a free hook the malloc
// hook would never be called.
void on_free(const volatile void *) {}

} // namespace

extern "C" {

int LLVMFuzzerInitialize(int *, char ***)
{
    if (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) == 0) {
        std::fprintf(stderr, "==allocation guard: the sanitizer refused the allocation hooks\n");
        std::abort();
    }
    return 0;
}

int LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
    input_size = size;
    guarding = true;
    const int result = yvo_fuzz_target(data, size);
    guarding = false;
    return result;
}

void * scalable_malloc(std::size_t size)
{
    return check(size) ? nullptr : std::malloc(size);
}

void scalable_free(void * pointer)
{
    std::free(pointer);
}

void * scalable_realloc(void * pointer, std::size_t size)
{
    return check(size) ? nullptr : std::realloc(pointer, size);
}

void * scalable_calloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return check(count * size) ? nullptr : std::calloc(count, size);
}

std::size_t scalable_msize(void * pointer)
{
    return malloc_usable_size(pointer);
}

} // extern "C"
