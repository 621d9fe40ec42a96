#pragma once

#include <unistd.h>

namespace yvo::sys {

// Owns an open file descriptor and closes it when it goes away; -1 owns
// nothing.
class file_descriptor
{
public:
    explicit file_descriptor(int fd) noexcept : fd_{fd} {}
    ~file_descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    file_descriptor(const file_descriptor &) = delete;
    file_descriptor & operator=(const file_descriptor &) = delete;

    int get() const noexcept { return fd_; }

private:
    int fd_;
};

} // namespace yvo::sys
