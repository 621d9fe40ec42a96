#pragma once

// What the file tests look at: a file's bytes and its permission bits.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace yvo::auth::test_support {

inline std::string file_content(const std::filesystem::path & path)
{
    std::ifstream in{path};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// The permission bits of the file itself (a link is not followed).
inline unsigned mode_of(const std::filesystem::path & path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// While it lives, writes that would make a file larger than `bytes` fail
// (EFBIG) instead of stopping the process.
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

} // namespace yvo::auth::test_support
