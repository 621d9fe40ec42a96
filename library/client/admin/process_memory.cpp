#include "client/admin/process_memory.hpp"

#include "log/emit.hpp"
#include "util/allocation_policy.hpp"
#include "util/held_blocks.hpp"
#include "util/memory/allocator_maintenance.hpp"

#include <tbb/scalable_allocator.h>

#include <atomic>
#include <cstdint>
#include <locale>
#include <sstream>

namespace yvo::client {

namespace {

// The scalable allocator reports none of its figures, so the report keeps
// its own account: the soft limit last accepted, the threshold from which
// large freed blocks are kept, and the blocks the library's byte buffers and
// large tables hold (their count, bytes and the most they held at once).
// The scalable allocator's caches cannot be read; an idle handle empties
// them (network/idle_give_back.hpp), and that line reads 0.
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
    const held_block_figures held = held_blocks();
    figures.total_count = held.count;
    figures.total_bytes = held.bytes;
    figures.max_requested_bytes = held.peak_bytes;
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
    memory::give_back_kept_memory();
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
    return memory::get_malloc_info().first;
}

} // namespace yvo::client
