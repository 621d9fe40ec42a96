#include "log/write_fully.hpp"

#include <cerrno>

namespace yvo::log {

void write_fully(int descriptor, const char * data, std::size_t size, write_function write_call) noexcept
{
    while (size > 0) {
        const ssize_t written = write_call(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (written == 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace yvo::log
