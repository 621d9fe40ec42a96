#include "util/sys/open_rw.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yvo::sys::detail {

namespace {

// Never waits in the open (a FIFO without a reader) nor takes a terminal.
constexpr int opening_flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int closed_with(int descriptor, int error) noexcept
{
    ::close(descriptor);
    errno = error;
    return -1;
}

// The descriptor when it is a regular file's, else -1: what the open found
// at the path is looked at by the descriptor, with no window between a
// check and the open.
int regular_only(int descriptor) noexcept
{
    if (descriptor < 0) return -1;
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0) return closed_with(descriptor, errno);
    if (!S_ISREG(status.st_mode)) return closed_with(descriptor, EINVAL);
    return descriptor;
}

// One open that creates a missing file with mode 0600 and opens an existing
// one, then the mode fixed on the descriptor.
int open_private(const char * path, int flags) noexcept
{
    const int descriptor = regular_only(::open(path, flags | opening_flags | O_RDWR, S_IRUSR | S_IWUSR));
    if (descriptor < 0) return -1;
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0) return descriptor;
    return closed_with(descriptor, errno);
}

} // namespace

int open_rw(const std::filesystem::path & path, int flags, bool write_only) noexcept
{
    if (write_only) {
        constexpr mode_t everyone_rw = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
        return regular_only(::open(path.c_str(), flags | opening_flags | O_WRONLY, everyone_rw));
    }
    return open_private(path.c_str(), flags);
}

} // namespace yvo::sys::detail
