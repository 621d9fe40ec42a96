#include "client/admin/process_memory.hpp"

#include "log/emit.hpp"

#include <tbb/scalable_allocator.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace yvo::client {

yvo_error_t set_soft_memory_limit(std::size_t bytes) noexcept
{
    if (scalable_allocation_mode(TBBMALLOC_SET_SOFT_HEAP_LIMIT, static_cast<intptr_t>(bytes)) !=
        TBBMALLOC_OK) {
        log::emit(log::level::warning, "could not set allocator soft limit to {}", bytes);
        return yvo_e_internal_local;
    }
    log::emit(log::level::info, "allocator soft limit set to {}", bytes);
    return yvo_e_ok;
}

yvo_error_t tidy_memory() noexcept
{
    scalable_allocation_command(TBBMALLOC_CLEAN_THREAD_BUFFERS, nullptr);
    scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr);
    ::malloc_trim(0);
    return yvo_e_ok;
}

std::string get_memory_info()
{
    // The scalable allocator publishes no statistics; glibc's report follows.
    char * text = nullptr;
    std::size_t size = 0;
    std::FILE * stream = ::open_memstream(&text, &size);
    if (stream == nullptr) return {};
    ::malloc_info(0, stream);
    std::fclose(stream);
    std::string report{text ? text : "", size};
    std::free(text);
    return report;
}

} // namespace yvo::client
