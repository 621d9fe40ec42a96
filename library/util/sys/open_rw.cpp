#include "util/sys/open_rw.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yvo::sys::detail {

namespace {

int open_private(const char * path, int flags) noexcept
{
    const int existing = ::open(path, flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (existing >= 0) {
        if (::fchmod(existing, S_IRUSR | S_IWUSR) == 0) return existing;
        const int error = errno;
        ::close(existing);
        errno = error;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return ::open(path, flags | O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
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
