#include "auth/file_io.hpp"

#include "auth/file_replace.hpp"
#include "log/emit.hpp"
#include "util/sys/file_descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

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
    // The files read here hold secret keys: the bytes are read straight into
    // their final string, and whatever a failed read left is wiped before
    // its memory goes back.
    std::string bytes;
    struct wipe_on_exit
    {
        std::string & bytes;
        ~wipe_on_exit() { sodium_memzero(bytes.data(), bytes.size()); }
    } wiped{bytes};
    // Some files report sizes no memory can hold (a directory's may read as
    // the largest offset): they fail like a read that comes up short.
    try {
        bytes.resize(static_cast<std::size_t>(size));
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
    // The caller's previous text ends in `bytes` and is wiped with it.
    text.swap(bytes);
    return {};
}

boost::system::error_code write_string_to_file(const std::filesystem::path & path, std::string_view text)
{
    // Opening the existing file would follow whoever owns it now and truncate
    // it before anything is checked: the text goes to a new private file
    // (created exclusively, never through a link, mode 0600) that is renamed
    // over the path. A link planted at the path is refused, as before (the
    // rename would only replace the link, never write through it).
    std::error_code link_error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, link_error))) {
        log::emit(log::level::warning, "io: cannot open file {}", path.string());
        return {ELOOP, boost::system::system_category()};
    }
    return replace_file(path, text);
}

} // namespace yvo::io
