#pragma once

#include <unistd.h>

#include <utility>

namespace yvo::sys {

// Owns an open file descriptor and closes it when it goes away; -1 owns
// nothing.
class file_descriptor
{
  public:
    file_descriptor() noexcept = default;
    explicit file_descriptor(int fd) noexcept : fd_{fd} {}
    ~file_descriptor() { reset(); }
    file_descriptor(const file_descriptor &) = delete;
    file_descriptor & operator=(const file_descriptor &) = delete;
    file_descriptor(file_descriptor && other) noexcept : fd_{other.release()} {}
    file_descriptor & operator=(file_descriptor && other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const noexcept { return fd_; }

    // Hands the descriptor over: the caller closes it.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes what it owns and takes `fd` instead.
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

} // namespace yvo::sys
