#pragma once

#include "log/async_logger.hpp"

#include <atomic>
#include <cstdint>

namespace yvo::log::detail {

// The process's logger; null when there is none.
extern std::atomic<async_logger *> g_logger;

// Lowest level the logger keeps, as a number; 256 (above every level)
// without a logger. Lets emit decide without touching the logger.
extern std::atomic<std::uint16_t> g_accepted_from;

// The logger as one use of it sees it: while any logger_ref lives, the
// logger it saw is not destroyed. Taking one never blocks.
class logger_ref
{
  public:
    logger_ref() noexcept;
    logger_ref(const logger_ref &) = delete;
    logger_ref & operator=(const logger_ref &) = delete;
    ~logger_ref();

    explicit operator bool() const noexcept { return logger_ != nullptr; }
    async_logger * operator->() const noexcept { return logger_; }
    async_logger & operator*() const noexcept { return *logger_; }

  private:
    async_logger * logger_;
};

// Makes a new logger the process's logger.
void publish_logger(async_logger * logger) noexcept;

// In a forked child: the uses counted by threads of the parent never end
// here, so the count starts again from none. Only the forking thread runs.
void forget_logger_users() noexcept;

// Clears the process's logger and waits until no logger_ref uses it any
// more; the caller then owns it alone.
async_logger * retire_logger() noexcept;

} // namespace yvo::log::detail
