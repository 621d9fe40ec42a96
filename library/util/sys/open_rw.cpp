#include "util/sys/open_rw.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yvo::sys::detail {

namespace {

// One open that creates a missing file with mode 0600 and opens an existing
// one, then the mode fixed on the descriptor: no window between a check and
// the open, and a symbolic link is never followed.
int open_private(const char * path, int flags) noexcept
{
    const int descriptor = ::open(path, flags | O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) return -1;
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0) return descriptor;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
}

} // namespace

int open_rw(const std::filesystem::path & path, int flags, bool write_only) noexcept
{
    if (write_only) {
        constexpr mode_t everyone_rw = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
        return ::open(path.c_str(), flags | O_CREAT | O_WRONLY | O_CLOEXEC, everyone_rw);
    }
    return open_private(path.c_str(), flags);
}

} // namespace yvo::sys::detail
