#include "log/caller_ids.hpp"

#include "util/process.hpp"

#include <pthread.h>

#include <atomic>

namespace yvo::log {

namespace {

// Changes in a forked child, whose process and thread ids differ from the
// ones its only thread remembers.
std::atomic<std::uint64_t> g_fork_generation{1};

void count_fork() noexcept
{
    g_fork_generation.fetch_add(1, std::memory_order_relaxed);
}

const bool g_fork_handler_installed = ::pthread_atfork(nullptr, nullptr, count_fork) == 0;

struct cached_ids
{
    std::uint64_t generation = 0;
    caller_ids ids{};
};

} // namespace

caller_ids current_caller_ids() noexcept
{
    thread_local cached_ids cache;
    const std::uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
    if (cache.generation != generation || !g_fork_handler_installed) {
        cache.ids = {yvo::current_process_id(), static_cast<std::uint32_t>(yvo::current_thread_id())};
        cache.generation = generation;
    }
    return cache.ids;
}

} // namespace yvo::log
