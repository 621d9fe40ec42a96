#include "util/sys/write_all.hpp"

#include <cerrno>
#include <unistd.h>

namespace yvo::sys {

int write_all(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        errno = 0;
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return errno == 0 ? EIO : errno;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace yvo::sys
