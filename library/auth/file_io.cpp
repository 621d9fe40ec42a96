#include "auth/file_io.hpp"

#include "log/emit.hpp"
#include "util/sys/file_descriptor.hpp"
#include "util/sys/open_rw.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace yvo::io {

namespace {

boost::system::error_code system_error() noexcept
{
    return {errno, boost::system::system_category()};
}

// A short read or write whose call left no error number is still a failure.
boost::system::error_code short_transfer() noexcept
{
    return {errno == 0 ? EIO : errno, boost::system::generic_category()};
}

} // namespace

boost::system::error_code read_file_into_string(const std::filesystem::path & path, std::string & text)
{
    const sys::file_descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.get() < 0) {
        const auto ec = system_error();
        log::emit(log::level::warning, "io: cannot open file {}", path.string());
        return ec;
    }
    const off_t position = ::lseek(file.get(), 0, SEEK_CUR);
    const off_t size = position < 0 ? -1 : ::lseek(file.get(), 0, SEEK_END);
    if (size < 0 || ::lseek(file.get(), position, SEEK_SET) < 0) {
        const auto ec = system_error();
        log::emit(log::level::warning, "io: cannot obtain size of the file {}", path.string());
        return ec;
    }
    if (size == 0) {
        log::emit(log::level::warning, "io: empty file {}", path.string());
        return make_error_code(boost::system::errc::invalid_argument);
    }
    // Some files report sizes no memory can hold (a directory's may read as
    // the largest offset): they fail like a read that comes up short.
    std::vector<char> bytes;
    try {
        bytes.assign(static_cast<std::size_t>(size) + 1, '\0');
    } catch (const std::exception &) {
        log::emit(log::level::warning, "io: cannot read file {}", path.string());
        return make_error_code(boost::system::errc::file_too_large);
    }
    errno = 0;
    const ssize_t read = ::read(file.get(), bytes.data(), static_cast<std::size_t>(size));
    if (read != size) {
        const auto ec = short_transfer();
        log::emit(log::level::warning, "io: cannot read file {}", path.string());
        return ec;
    }
    text.assign(bytes.data(), static_cast<std::size_t>(size));
    return {};
}

boost::system::error_code write_string_to_file(const std::filesystem::path & path, std::string_view text)
{
    const sys::file_descriptor file{sys::detail::open_rw(path, O_TRUNC, false)};
    if (file.get() < 0) {
        const auto ec = system_error();
        log::emit(log::level::warning, "io: cannot open file {}", path.string());
        return ec;
    }
    if (text.empty()) return {};
    errno = 0;
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0 || static_cast<std::size_t>(written) != text.size()) {
        const auto ec = short_transfer();
        log::emit(log::level::warning, "io: cannot write file {}", path.string());
        return ec;
    }
    return {};
}

} // namespace yvo::io
