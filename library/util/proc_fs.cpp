#include "util/proc_fs.hpp"

#include "util/int_from_string.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace yvo {

namespace {

// Up to `limit` bytes of the file, to its end or, with `first_line`, to
// its first line end. Closed on exec: a child the host starts meanwhile
// inherits nothing.
std::string read_proc_text(const char * path, std::size_t limit, bool first_line)
{
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return {};
    std::string text;
    char block[4096];
    while (text.size() < limit && !(first_line && text.find('\n') != std::string::npos)) {
        const ::ssize_t count = ::read(descriptor, block, std::min(sizeof block, limit - text.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(block, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    if (first_line) text.resize(std::min(text.find('\n'), text.size()));
    return text;
}

} // namespace

std::string read_whole_proc_fs(const char * path, std::size_t limit)
{
    return read_proc_text(path, limit, false);
}

std::string read_proc_fs(const char * path)
{
    return read_proc_text(path, std::size_t{1} << 20, true);
}

std::uint64_t read_int_from_proc_fs(const char * path, std::uint64_t fallback)
{
    return detail::read_positive_number(path).value_or(fallback);
}

std::string current_platform()
{
    return detail::platform("/proc/sys/kernel/ostype", "/proc/sys/kernel/osrelease");
}

namespace detail {

std::optional<std::uint64_t> read_positive_number(const char * path)
{
    std::uint64_t value = 0;
    if (util::int_from_string(read_proc_fs(path), value) || value == 0) return std::nullopt;
    return value;
}

std::string platform(const char * ostype_file, const char * osrelease_file)
{
    const std::string type = read_proc_fs(ostype_file);
    const std::string release = read_proc_fs(osrelease_file);
    if (type.empty() || release.empty()) return "Linux x64";
    return type + ' ' + release;
}

} // namespace detail

} // namespace yvo
