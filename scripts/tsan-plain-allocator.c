// Loaded before the test binaries of the ThreadSanitizer tree (scripts/tsan):
// oneTBB's scalable allocator is prebuilt without the sanitizer, so a block
// it frees on one thread and hands to another is reused unseen, and the two
// owners' accesses look like a race (a block a node read a request into, then
// the next request read into it on another connection's thread). These
// definitions take the scalable allocator's place and send every block
// through the sanitizer's own malloc, which orders a free before the next use.
#define _GNU_SOURCE
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

void * scalable_malloc(size_t size)
{
    return malloc(size);
}
void scalable_free(void * block)
{
    free(block);
}
void * scalable_realloc(void * block, size_t size)
{
    return realloc(block, size);
}
void * scalable_calloc(size_t count, size_t size)
{
    return calloc(count, size);
}
int scalable_posix_memalign(void ** block, size_t alignment, size_t size)
{
    return posix_memalign(block, alignment, size);
}
void * scalable_aligned_malloc(size_t size, size_t alignment)
{
    void * block = NULL;
    if (alignment < sizeof(void *)) alignment = sizeof(void *);
    return posix_memalign(&block, alignment, size) == 0 ? block : NULL;
}
void * scalable_aligned_realloc(void * block, size_t size, size_t alignment)
{
    void * moved = scalable_aligned_malloc(size, alignment);
    if (moved && block) {
        const size_t kept = malloc_usable_size(block);
        memcpy(moved, block, kept < size ? kept : size);
        free(block);
    }
    return moved;
}
void scalable_aligned_free(void * block)
{
    free(block);
}
size_t scalable_msize(void * block)
{
    return block ? malloc_usable_size(block) : 0;
}
// Modes and commands tune the scalable allocator's caches, which are not used.
int scalable_allocation_mode(int mode, long value)
{
    (void)mode;
    (void)value;
    return 0;
}
int scalable_allocation_command(int command, void * reserved)
{
    (void)command;
    (void)reserved;
    return 0;
}
