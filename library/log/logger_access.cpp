#include "log/logger_access.hpp"

#include "log/emit_caught.hpp"
#include "util/dropped_failure.hpp"

#include <cstddef>
#include <thread>

namespace yvo::log::detail {

namespace {

constexpr std::uint16_t no_level_accepted = 256;

// Number of logger_ref alive. A use announces itself here before it reads
// g_logger; retire_logger clears g_logger before it reads this count. With
// both steps sequentially consistent, either the use sees no logger or
// retire_logger sees the use and waits for it. Every record writes it
// twice, from every emitting thread: it fills a cache line of its own, so
// that the pointer to the logger, which each record reads, or whatever else
// the link places beside it is not taken from the readers at each write
// (records from 4 threads took 1.15-1.32 times as long where the link had
// put it in the logger pointer's line).
constexpr std::size_t cache_line_bytes = 64;
struct alignas(cache_line_bytes) logger_users
{
    std::atomic<std::uint64_t> count{0};
};
logger_users g_logger_users;

// What the areas below the log drop, recorded as a warning: its owner was
// already on its way out, mostly with a failure of its own.
void log_dropped_failure(const char * where) noexcept
{
    emit_caught(level::warning, where);
}

} // namespace

std::atomic<async_logger *> g_logger{nullptr};
std::atomic<std::uint16_t> g_accepted_from{no_level_accepted};

logger_ref::logger_ref() noexcept
{
    g_logger_users.count.fetch_add(1, std::memory_order_seq_cst);
    logger_ = g_logger.load(std::memory_order_seq_cst);
}

logger_ref::~logger_ref()
{
    g_logger_users.count.fetch_sub(1, std::memory_order_release);
}

void publish_logger(async_logger * logger) noexcept
{
    g_logger.store(logger, std::memory_order_seq_cst);
    g_accepted_from.store(static_cast<std::uint16_t>(logger->min_level()), std::memory_order_relaxed);
    util::set_dropped_failure_note(&log_dropped_failure);
}

void forget_logger_users() noexcept
{
    g_logger_users.count.store(0, std::memory_order_seq_cst);
}

async_logger * retire_logger() noexcept
{
    g_accepted_from.store(no_level_accepted, std::memory_order_relaxed);
    async_logger * const logger = g_logger.exchange(nullptr, std::memory_order_seq_cst);
    while (g_logger_users.count.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    return logger;
}

} // namespace yvo::log::detail
