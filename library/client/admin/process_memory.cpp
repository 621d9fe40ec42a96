#include "client/admin/process_memory.hpp"

#include "log/emit.hpp"
#include "util/allocation_policy.hpp"

#include <tbb/scalable_allocator.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace yvo::client {

namespace {

// The scalable allocator reports none of its figures, so the report keeps
// its own account: the soft limit last accepted, and the nearest figures the
// system allocator offers for the totals. What neither can tell reads 0.
std::atomic<std::uint64_t> accepted_soft_limit{0};

struct allocator_figures
{
    std::uint64_t huge_threshold = 0;
    std::uint64_t soft_limit = 0;
    std::uint64_t total_count = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t max_requested_bytes = 0;
    std::uint64_t large_object_cache_bytes = 0;
};

allocator_figures read_allocator_figures() noexcept
{
    allocator_figures figures;
    figures.soft_limit = accepted_soft_limit.load();
    figures.huge_threshold = kept_large_block_threshold();
    const struct mallinfo2 info = ::mallinfo2();
    figures.total_count = info.ordblks + info.hblks;
    figures.total_bytes = info.uordblks + info.hblkhd;
    figures.max_requested_bytes = info.usmblks;
    return figures;
}

} // namespace

yvo_error_t set_soft_memory_limit(std::size_t bytes) noexcept
{
    if (scalable_allocation_mode(TBBMALLOC_SET_SOFT_HEAP_LIMIT, static_cast<intptr_t>(bytes)) !=
        TBBMALLOC_OK) {
        log::emit(log::level::warning, "could not set allocator soft limit to {}", bytes);
        return yvo_e_internal_local;
    }
    accepted_soft_limit.store(bytes);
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
    // Plain digits whatever the process locale.
    std::ostringstream report_stream;
    report_stream.imbue(std::locale::classic());
    const allocator_figures figures = read_allocator_figures();
    report_stream << "TBB huge threshold bytes = " << figures.huge_threshold << '\n'
                  << "TBB soft limit bytes = " << figures.soft_limit << '\n'
                  << "TBB total count = " << figures.total_count << '\n'
                  << "TBB total bytes = " << figures.total_bytes << '\n'
                  << "TBB max requested bytes = " << figures.max_requested_bytes << '\n'
                  << "TBB global large object cache bytes = " << figures.large_object_cache_bytes << '\n';
    const std::string system_report = malloc_report();
    if (!system_report.empty()) report_stream << system_report << '\n';
    return std::move(report_stream).str();
}

std::string malloc_report()
{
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
