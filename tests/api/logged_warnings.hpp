#pragma once

// The lines the library logs at level warning (or at another level) while a
// test runs: a logger that keeps every level from the test's start to its
// end, and the lines the test takes.

#include "log/logger.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace yvo::api::test_support {

class logged_warnings
{
  public:
    explicit logged_warnings(yvo_log_level_t kept = yvo_log_warning)
    {
        kept_level() = kept;
        yvo::log::init_logger(yvo::log::level::detailed, std::chrono::hours{1});
        EXPECT_EQ(yvo_log_add_callback(&collect, &callback_), yvo_e_ok);
    }
    ~logged_warnings()
    {
        yvo_log_remove_callback(callback_);
        yvo::log::release_logger();
    }
    logged_warnings(const logged_warnings &) = delete;
    logged_warnings & operator=(const logged_warnings &) = delete;

    // The lines logged since the last call.
    std::vector<std::string> take()
    {
        yvo::log::flush();
        const std::lock_guard lock{mutex()};
        return std::exchange(lines(), {});
    }

  private:
    static std::mutex & mutex()
    {
        static std::mutex kept;
        return kept;
    }
    static std::vector<std::string> & lines()
    {
        static std::vector<std::string> kept;
        return kept;
    }
    static std::atomic<yvo_log_level_t> & kept_level()
    {
        static std::atomic<yvo_log_level_t> kept{yvo_log_warning};
        return kept;
    }
    static void collect(yvo_log_level_t level, const std::uint64_t *, std::uint64_t, std::uint64_t,
                        const char * message, size_t size)
    {
        if (level != kept_level().load()) return;
        const std::lock_guard lock{mutex()};
        lines().emplace_back(message, size);
    }

    yvo_log_callback_id_t callback_ = yvo_log_invalid_callback_id;
};

} // namespace yvo::api::test_support
