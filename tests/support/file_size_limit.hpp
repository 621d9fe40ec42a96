#pragma once

// A real limit for the tests of failed writes: the process's file-size
// limit, which makes a write past it fail with EFBIG, as a full disk or a
// quota would, at a byte the test chooses.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace yvo::test {

// While it lives, writes that would make a file larger than `bytes` fail
// (EFBIG) instead of stopping the process (SIGXFSZ is ignored meanwhile).
// The limit is the whole process's: the previous one comes back when it goes.
class file_size_limit
{
  public:
    explicit file_size_limit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_), 0);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~file_size_limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    file_size_limit(const file_size_limit &) = delete;
    file_size_limit & operator=(const file_size_limit &) = delete;

  private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

} // namespace yvo::test
